#pragma once
// Record of an exception caught where it must not escape (guarded execution, soft assertions).

#include <exception>
#include <string>

namespace Utils
{
    class ExceptionInfo
    {
    public:
        ExceptionInfo(std::string typeName, const std::wstring& info);
        // Type name of the dynamic class; WhatMsg() for ESS exceptions, what() otherwise.
        explicit ExceptionInfo(const std::exception& exception);

        // [prefix "; "] "Exception type " ('name' | [no type information]) " info " ('info' | [no info])
        // ["\n * stack trace * \n" trace]
        std::wstring ToString() const;

        const std::string& TypeName() const { return m_typeName; }
        const std::wstring& Info() const { return m_info; }

        std::wstring m_prefix;
        std::string m_stackTrace;

    private:
        std::string m_typeName;
        std::wstring m_info;
    };
}
