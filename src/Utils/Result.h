#pragma once
// Results that carry either a value or an error.
//
// A failed result records its error value, an accompanying text, the location where it was made
// and the stack trace at that moment, and renders as
//   "UResult<" error type ">: " value [" '" info "'"] [" @ " location] ["\n*Stack trace*\n" trace]
// Reading the value of a failed result (ResultTx::Val) is a fatal assertion showing the whole
// error; ThrowOnFail raises it as Result::Exception instead. Results are plain values: copies
// share the one immutable error; any thread may read them.
//
//   Utils::ResultTx<int, std::wstring> r = Utils::ResultTx<int, std::wstring>::Fail(L"bad", ESS_HERE);
//   if (!r) ... r.Err() ...;   r.Val() on success.

#include <string>
#include <typeinfo>

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    class ResultBase
    {
    public:
        class IError : public IBasicInterface
        {
        public:
            virtual std::wstring ToString() const = 0;
            virtual std::wstring Info() const = 0;
            virtual ESS::CppLocation Location() const = 0;
            virtual std::wstring StackTrace() const = 0;
            [[noreturn]] virtual void Assert(const ESS::CppLocation& location, const std::wstring& info) const = 0;
            [[noreturn]] virtual void ThrowOnFail(const ESS::CppLocation& location, const std::wstring& info,
                                                  const ResultBase& failed) const = 0;
        };

        explicit operator bool() const { return !m_error; }
        bool Ok() const { return !m_error; }

        const IError& Err() const;  // fatal "m_error" on success
        const boost::shared_ptr<const IError>& ErrorPtr() const { return m_error; }

        // Raises Result::Exception on failure; nothing on success.
        void ThrowOnFail(const ESS::CppLocation& location, const std::wstring& info = L"") const;

    protected:
        ResultBase() = default;
        explicit ResultBase(boost::shared_ptr<const IError> error) : m_error(std::move(error)) {}

    private:
        boost::shared_ptr<const IError> m_error;
    };

    // Any failed result raised as an exception; shares the result's error.
    class ResultException : public ESS::Exception
    {
    public:
        ResultException(const std::wstring& message, const ESS::CppLocation& location,
                        boost::shared_ptr<const ResultBase::IError> error)
            : ESS::Exception(message, location), m_error(std::move(error)) {}

        const boost::shared_ptr<const ResultBase::IError>& Error() const { return m_error; }

    private:
        boost::shared_ptr<const ResultBase::IError> m_error;
    };

    namespace ResultDetail
    {
        std::wstring TypeName(const std::type_info& type);  // readable, widened byte by byte
        std::wstring ValueText(const std::wstring& value);
        std::string CaptureStackTrace();
        std::wstring Widen(const std::string& text);  // byte by byte

        // The text form of an error from its parts.
        std::wstring ErrorText(const std::wstring& typeName, const std::wstring& value, const std::wstring& info,
                               const ESS::CppLocation& location, const std::wstring& stackTrace);
        // "Failed result" [" '" info "'"] "\n" errorText
        std::wstring FailMessage(const std::wstring& info, const std::wstring& errorText);
    }

    template<class TErrorType, bool c_captureLocation = true>
    class Result : public ResultBase
    {
    public:
        class Exception : public ResultException
        {
        public:
            Exception(const std::wstring& message, const ESS::CppLocation& location, const TErrorType& value,
                      boost::shared_ptr<const IError> error)
                : ResultException(message, location, std::move(error)), m_value(value) {}

            const boost::optional<TErrorType>& Value() const { return m_value; }

            static std::string CaptureStackTrace() { return ResultDetail::CaptureStackTrace(); }

        private:
            boost::optional<TErrorType> m_value;
        };

        class ErrorImpl : public IError
        {
        public:
            ErrorImpl(const TErrorType& value, const ESS::CppLocation& location, const std::wstring& info)
                : m_value(value), m_info(info),
                  m_location(c_captureLocation ? location : ESS::CppLocation()),
                  m_stackTrace(c_captureLocation ? ResultDetail::Widen(Exception::CaptureStackTrace()) : std::wstring())
            {
            }

            const TErrorType& Value() const { return m_value; }

            std::wstring ToString() const override
            {
                return ResultDetail::ErrorText(ResultDetail::TypeName(typeid(TErrorType)),
                                               ResultDetail::ValueText(m_value), m_info, m_location, m_stackTrace);
            }
            std::wstring Info() const override { return m_info; }
            ESS::CppLocation Location() const override { return m_location; }
            std::wstring StackTrace() const override { return m_stackTrace; }

            std::wstring MakeMessage(const std::wstring& info) const
            {
                return ResultDetail::FailMessage(info, ToString());
            }

            [[noreturn]] void Assert(const ESS::CppLocation& location, const std::wstring& info) const override
            {
                ESS::DoAssert(MakeMessage(info), location, true);
            }

            [[noreturn]] void ThrowOnFail(const ESS::CppLocation& location, const std::wstring& info,
                                          const ResultBase& failed) const override
            {
                Exception e(MakeMessage(info), location, m_value, failed.ErrorPtr());
                ESS::RaiseException(e);
            }

        private:
            TErrorType m_value;
            std::wstring m_info;
            ESS::CppLocation m_location;
            std::wstring m_stackTrace;
        };

        Result() = default;  // success

        static Result Fail(const TErrorType& error, const ESS::CppLocation& location, const std::wstring& info = L"")
        {
            return Result(boost::make_shared<const ErrorImpl>(error, location, info));
        }

        // The error value; fatal "m_pError" on success.
        const TErrorType& Err() const
        {
            ESS_ASSERT(m_pError);
            return m_pError->Value();
        }

        const IError& ErrInfo() const { return ResultBase::Err(); }

    protected:
        explicit Result(boost::shared_ptr<const ErrorImpl> error) : ResultBase(error), m_pError(error.get()) {}

    private:
        const ErrorImpl* m_pError = nullptr;  // the object ResultBase holds, with its own type
    };

    template<class TValue, class TErrorType, bool c_captureLocation = true>
    class ResultTx : public Result<TErrorType, c_captureLocation>
    {
        using Base = Result<TErrorType, c_captureLocation>;

    public:
        ResultTx(const TValue& value) : m_value(value) {}  // success

        static ResultTx Fail(const TErrorType& error, const ESS::CppLocation& location,
                             const std::wstring& info = L"")
        {
            return ResultTx(Base::Fail(error, location, info));
        }

        // A failed result of another value type, with the same error.
        template<class TOther>
        static ResultTx FailFrom(const ResultTx<TOther, TErrorType, c_captureLocation>& other)
        {
            return ResultTx(static_cast<const Base&>(other));
        }

        // The value; on a failed result the fatal assertion that shows the whole error.
        const TValue& Val() const
        {
            if (!*this)
                ResultBase::Err().Assert(ESS_HERE, L"");
            return *m_value;
        }

    private:
        explicit ResultTx(const Base& failed) : Base(failed) {}

        boost::optional<TValue> m_value;
    };
}
