#pragma once
// Renders a plain structure as one wide text: fields in declaration order, nested structures in
// "{ }", vectors in "[ ]", strings in apostrophes, numbers in decimal, doubles in an optional fmt
// format.
//
//   struct Point { int x; int y; std::vector<int> tail; };
//   BV_PFR_FIELDS(Point, x, y, tail)          // in Point's namespace: the field list
//   Utils::Pfr::ToString(Point{1, 2, {3, 4}}) == L"{ 1, 2, [ 3, 4 ] }"
//
// Boost 1.74 has no field reflection: a structure takes part by the field list that
// BV_PFR_FIELDS declares (a function PfrFields found by argument-dependent lookup, returning the
// fields as a tuple of references). Supported values: such structures, std::vector, std::string
// (locale encoding), std::wstring, integers, float and double, and enumerations: by name when they
// have a name table (EnumNames.h; the renderer's translation unit then includes
// "Utils/LexicalCastImpl.h", and a value outside the table raises BadLexicalCast), else by number.
//
// Layout: Options::m_mode 1 is multi-line (four spaces of indent a level, a line each); every other
// value is single-line. In the multi-line layout a ScopeEnd without a ScopeBegin is the fatal
// assertion "m_indentLevel > 0". A Context belongs to one rendering on one thread.

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/preprocessor/seq/enum.hpp>
#include <boost/preprocessor/seq/transform.hpp>
#include <boost/preprocessor/variadic/to_seq.hpp>

#include "Utils/EnumNames.h"
#include "Utils/FmtOutput.h"
#include "Utils/LexicalCast.h"

namespace Utils
{
    namespace Pfr
    {
        struct Options
        {
            static constexpr int c_multiLine = 1;

            int m_mode = 0;
            std::wstring m_doubleFormat;  // fmt specification without braces, e.g. ":.1f"; empty: default
        };

        class Context
        {
        public:
            explicit Context(const Options& options) : m_options(options) {}

            void ScopeBegin(wchar_t brace);
            void ScopeEnd(wchar_t brace, bool last);
            void ValueAdd(const std::wstring& value, bool last);

            const Options& GetOptions() const { return m_options; }
            const std::wstring& Text() const { return m_text; }

        private:
            bool MultiLine() const { return m_options.m_mode == Options::c_multiLine; }
            void Indent();

            Options m_options;
            std::wstring m_text;
            std::size_t m_indentLevel = 0;
        };

        namespace details
        {
            std::wstring Conv(const std::string& value, const Options& options);
            std::wstring Conv(const std::wstring& value, const Options& options);
            std::wstring Conv(const double& value, const Options& options);
            std::wstring IntText(int value);
            std::wstring IntText(long long value);
            std::wstring IntText(unsigned long long value);

            template<class T, class = void>
            struct HasFields : std::false_type {};
            template<class T>
            struct HasFields<T, std::void_t<decltype(PfrFields(std::declval<const T&>()))>> : std::true_type {};

            template<class T>
            struct IsVector : std::false_type {};
            template<class T, class A>
            struct IsVector<std::vector<T, A>> : std::true_type {};

            template<class T>
            void ToStringImpl(Context& ctx, const T& value, bool last);

            template<class TInt>
            std::wstring IntegerText(TInt value)
            {
                if constexpr (std::is_same<TInt, int>::value)
                    return IntText(value);
                else if constexpr (std::is_signed<TInt>::value)
                    return IntText(static_cast<long long>(value));
                else
                    return IntText(static_cast<unsigned long long>(value));
            }

            template<class TTuple, std::size_t... I>
            void FieldsToString(Context& ctx, const TTuple& fields, std::index_sequence<I...>)
            {
                constexpr std::size_t count = sizeof...(I);
                (ToStringImpl(ctx, std::get<I>(fields), I + 1 == count), ...);
            }

            template<class T>
            void ToStringImpl(Context& ctx, const T& value, bool last)
            {
                if constexpr (std::is_same<T, std::string>::value || std::is_same<T, std::wstring>::value)
                    ctx.ValueAdd(Conv(value, ctx.GetOptions()), last);
                else if constexpr (std::is_floating_point<T>::value)
                    ctx.ValueAdd(Conv(static_cast<double>(value), ctx.GetOptions()), last);
                else if constexpr (HasEnumNames<T>::value)
                    ctx.ValueAdd(LexicalCast<std::wstring>(value), last);
                else if constexpr (std::is_enum<T>::value)
                    ctx.ValueAdd(IntegerText(static_cast<std::underlying_type_t<T>>(value)), last);
                else if constexpr (std::is_integral<T>::value)
                    ctx.ValueAdd(IntegerText(value), last);
                else if constexpr (IsVector<T>::value)
                {
                    ctx.ScopeBegin(L'[');
                    for (std::size_t i = 0; i < value.size(); ++i)
                        ToStringImpl(ctx, value[i], i + 1 == value.size());
                    ctx.ScopeEnd(L']', last);
                }
                else
                {
                    static_assert(HasFields<T>::value, "declare the structure's fields with BV_PFR_FIELDS");
                    const auto fields = PfrFields(value);
                    ctx.ScopeBegin(L'{');
                    FieldsToString(ctx, fields, std::make_index_sequence<std::tuple_size<decltype(fields)>::value>());
                    ctx.ScopeEnd(L'}', last);
                }
            }
        }

        template<class T>
        std::wstring ToString(const T& value, const Options& options = Options())
        {
            Context ctx(options);
            details::ToStringImpl(ctx, value, true);
            return ctx.Text();
        }

        // The rendering as one output line.
        template<class T>
        void Print(const T& value, const Options& options = Options(), FmtOutput& out = g_fmtCout)
        {
            out.Output(ToString(value, options));
        }
    }
}

#define BV_PFR_DETAIL_FIELD(s, obj, field) obj.field

// Declares the fields of a structure, in declaration order, for Utils::Pfr. Use it in the
// structure's namespace.
#define BV_PFR_FIELDS(Type, ...)                                                                  \
    inline auto PfrFields(const Type& pfrObj)                                                    \
    {                                                                                             \
        return std::tie(BOOST_PP_SEQ_ENUM(                                                        \
            BOOST_PP_SEQ_TRANSFORM(BV_PFR_DETAIL_FIELD, pfrObj, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__)))); \
    }
