/*
 * Keeps the accessible object alive for as long as the element exists.
 */
#include "AtspiElement.h"

namespace parlo {

// accessible must not be null; g_object_ref needs a live object.
AtspiElement::AtspiElement(AtspiAccessible *accessible, ToolkitText::Units units, quint32 window)
    : m_accessible(static_cast<AtspiAccessible *>(g_object_ref(accessible)))
    , m_units(units)
    , m_window(window)
{
}

AtspiElement::~AtspiElement()
{
    g_object_unref(m_accessible);
}

} // namespace parlo
