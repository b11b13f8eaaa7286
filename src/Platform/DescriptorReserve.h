#pragma once
// One descriptor kept aside, so that a short piece of work still gets a descriptor when the
// process has reached its open-file limit (RLIMIT_NOFILE): the reserve (the null device, read
// only, close-on-exec, above 0-2) is let go just before the work's opens and taken again just
// after (Lent), so the work's first open takes its number. The work opens one descriptor at a
// time to be sure of it. Another thread may take the freed number meanwhile: the work's open then
// fails as it would have without the reserve, and the reserve is taken again at the next lending.
// A reserve the system refused (none free) is taken again at each lending's end.
//
// Owned by one object; used on one thread at a time. No descriptor outlives the reserve.

namespace Platform
{
    class DescriptorReserve
    {
    public:
        DescriptorReserve();  // takes one (none when the system refuses one)
        ~DescriptorReserve();
        DescriptorReserve(const DescriptorReserve&) = delete;
        DescriptorReserve& operator=(const DescriptorReserve&) = delete;

        bool Held() const { return m_fd >= 0; }

        // The reserve let go for the scope's life, taken again at its end.
        class Lent
        {
        public:
            explicit Lent(DescriptorReserve& reserve);
            ~Lent();
            Lent(const Lent&) = delete;
            Lent& operator=(const Lent&) = delete;

        private:
            DescriptorReserve& m_reserve;
        };

    private:
        void Take();
        void Release();

        int m_fd = -1;
    };
}
