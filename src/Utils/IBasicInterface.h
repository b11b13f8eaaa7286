#pragma once

namespace Utils
{
    // Root of the utility interfaces: a virtual destructor and nothing else.
    class IBasicInterface
    {
    public:
        virtual ~IBasicInterface() = default;
    };

    // Owning handle whose destruction undoes what it stands for (a registration, a hook,
    // a started service). Held by std::unique_ptr or boost::shared_ptr by its owner.
    class IVirtualDestroy : public IBasicInterface
    {
    };
}
