#include "AtspiElement.h"

namespace parlo {

AtspiElement::AtspiElement(AtspiAccessible *accessible, ToolkitText::Units units, quint32 window)
    : accessible_(static_cast<AtspiAccessible *>(g_object_ref(accessible)))
    , units_(units)
    , window_(window)
{
}

AtspiElement::~AtspiElement()
{
    g_object_unref(accessible_);
}

} // namespace parlo
