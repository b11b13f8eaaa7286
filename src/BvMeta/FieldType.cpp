/*
 * Constructors for the composite field types: each fills just the members its tag needs and
 * asserts that the tag fits.
 */
#include "BvMeta/FieldType.h"

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace BvMeta
{
    FieldType::FieldType(Type t, const boost::shared_ptr<const EnumMetaInfo>& enumInfo)
        : m_type(t), m_enumInfo(enumInfo)
    {
        ESS_ASSERT(m_type == tSmartEnum);
    }

    // Keeps its own heap copy of the element type, so the caller may pass a temporary.
    FieldType::FieldType(Type t, const FieldType& elementType, const MakeArrayFn& fn)
        : m_type(t), m_elementType(boost::make_shared<FieldType>(elementType)), m_makeArray(fn)
    {
        ESS_ASSERT(t == tVector);
        ESS_ASSERT(fn);
    }

    FieldType::FieldType(Type t, const ObjectExtractFn& fn, const boost::shared_ptr<const Info>& complexType)
        : m_type(t), m_complexType(complexType), m_objExtract(fn)
    {
        ESS_ASSERT(t == tComplexType);
        ESS_ASSERT(m_complexType && m_objExtract);
    }
}
