#pragma once
// Results that carry either a value or an error, for code that reports faults without throwing.
//
//   Result<E>          success, or an error value of type E made at a source location
//   ResultTx<T, E>     the same with a value of type T on success
//
// A failed result keeps, in one shared error object (IError), the error value, an accompanying
// text, the location where it was made and the stack trace at that moment; copies share it. A
// result tests true when it holds no error. Reading the error of a successful result ("m_error",
// "m_pError") or the value of a failed one (the whole error as the report) is fatal. The error
// can also be raised as Result<E>::Exception (a ResultException). Values only: any thread may
// read a result it was handed.

#include <string>
#include <typeinfo>
#include <utility>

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
            // "UResult<" type ">: " value [" '" info "'"] [" @ " location] ["\n*Stack trace*\n" trace]
            virtual std::wstring ToString() const = 0;
            virtual std::wstring Info() const = 0;
            virtual ESS::CppLocation Location() const = 0;
            virtual std::wstring StackTrace() const = 0;
            // A fatal assertion reporting the error (see MakeMessage).
            [[noreturn]] virtual void Assert(const ESS::CppLocation& location, const std::wstring& info) const = 0;
            // Raises the result's exception, the error kept in it.
            [[noreturn]] virtual void ThrowOnFail(const ESS::CppLocation& location, const std::wstring& info,
                                                  const ResultBase& failed) const = 0;
        };

        bool Ok() const { return !m_error; }
        explicit operator bool() const { return Ok(); }

        const IError& Err() const;
        const boost::shared_ptr<const IError>& ErrorObject() const { return m_error; }

    protected:
        ResultBase() = default;
        explicit ResultBase(boost::shared_ptr<const IError> error) : m_error(std::move(error)) {}

    private:
        boost::shared_ptr<const IError> m_error;  // null: success
    };

    // The exception of a failed result; holds the result's error.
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

    namespace detail
    {
        inline std::wstring ResultValueText(const std::wstring& value) { return value; }
        inline std::wstring ResultValueText(const std::string& value) { return ESS::ToWide(value); }
        // Each byte a character, as type names and locations are widened.
        std::wstring ResultWiden(const std::string& text);
        std::wstring ResultTypeName(const std::type_info& type);
        // "Failed result" [" '" info "'"] "\n" error text
        std::wstring ResultFailedMessage(const std::wstring& info, const std::wstring& errorText);
        // "UResult<" ... as IError::ToString describes it.
        std::wstring ResultErrorText(const std::wstring& typeName, const std::wstring& value,
                                     const std::wstring& info, const ESS::CppLocation& location,
                                     const std::wstring& stackTrace);
    }

    template<class TErrorType, bool c_captureLocation = true>
    class Result : public ResultBase
    {
    public:
        class Exception : public ResultException
        {
        public:
            Exception(const std::wstring& message, const ESS::CppLocation& location,
                      boost::optional<TErrorType> value, boost::shared_ptr<const IError> error)
                : ResultException(message, location, std::move(error)), m_value(std::move(value)) {}

            const boost::optional<TErrorType>& Value() const { return m_value; }

            // The calling thread's stack trace as an exception records it.
            static std::string CaptureStackTrace()
            {
                Exception probe(L"", ESS::CppLocation{}, boost::none, nullptr);
                ESS::SetExceptionStackTrace(probe);
                return probe.StackTrace();
            }

        private:
            boost::optional<TErrorType> m_value;
        };

        // A failed result.
        Result(const TErrorType& error, const ESS::CppLocation& location, const std::wstring& info = L"")
            : Result(boost::shared_ptr<const ErrorImpl>(new ErrorImpl(error, info, location)))
        {
        }

        // The error value; fatal ("m_pError") when the result holds none.
        const TErrorType& Err() const
        {
            ESS_ASSERT(m_pError);
            return m_pError->m_value;
        }

        // The shared error object (null on success), as ResultBase::Err gives it checked.
        const IError& ErrInfo() const { return ResultBase::Err(); }

    protected:
        Result() = default;  // success

    private:
        class ErrorImpl : public IError
        {
        public:
            ErrorImpl(const TErrorType& value, const std::wstring& info, const ESS::CppLocation& location)
                : m_value(value), m_info(info), m_location(c_captureLocation ? location : ESS::CppLocation{}),
                  m_stackTrace(c_captureLocation ? detail::ResultWiden(Exception::CaptureStackTrace())
                                                 : std::wstring())
            {
            }

            std::wstring ToString() const override
            {
                return detail::ResultErrorText(detail::ResultTypeName(typeid(TErrorType)),
                                               detail::ResultValueText(m_value), m_info, m_location, m_stackTrace);
            }
            std::wstring Info() const override { return m_info; }
            ESS::CppLocation Location() const override { return m_location; }
            std::wstring StackTrace() const override { return m_stackTrace; }

            std::wstring MakeMessage(const std::wstring& info) const
            {
                return detail::ResultFailedMessage(info, ToString());
            }

            [[noreturn]] void Assert(const ESS::CppLocation& location, const std::wstring& info) const override
            {
                ESS::DoAssert(MakeMessage(info), location, true);
            }

            [[noreturn]] void ThrowOnFail(const ESS::CppLocation& location, const std::wstring& info,
                                          const ResultBase& failed) const override
            {
                Exception e(MakeMessage(info), location, m_value, failed.ErrorObject());
                ESS::RaiseException(e);
            }

            const TErrorType m_value;

        private:
            const std::wstring m_info;
            const ESS::CppLocation m_location;
            const std::wstring m_stackTrace;
        };

        explicit Result(const boost::shared_ptr<const ErrorImpl>& error) : ResultBase(error), m_pError(error.get()) {}

        const ErrorImpl* m_pError = nullptr;  // the object ResultBase holds; null on success
    };

    template<class TValue, class TErrorType, bool c_captureLocation = true>
    class ResultTx : public Result<TErrorType, c_captureLocation>
    {
        using Base = Result<TErrorType, c_captureLocation>;

    public:
        // A successful result.
        ResultTx(TValue value) : m_value(std::move(value)) {}  // NOLINT: implicit, as a return value
        // A failed result.
        ResultTx(const TErrorType& error, const ESS::CppLocation& location, const std::wstring& info = L"")
            : Base(error, location, info)
        {
        }

        // The value; a failed result is a fatal assertion showing its error.
        const TValue& Val() const
        {
            if (!this->Ok())
                this->ErrInfo().Assert(ESS_HERE, L"");
            return *m_value;
        }
        const TValue& operator*() const { return Val(); }
        const TValue* operator->() const { return &Val(); }

    private:
        boost::optional<TValue> m_value;  // present exactly on success
    };
}
