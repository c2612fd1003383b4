#pragma once

#include "SelectionContext.h"
#include "ToolkitText.h"

#include <atspi/atspi.h>

namespace parlo {

// The accessible object that held a captured selection, with what insertion needs to
// know about it: its toolkit's text units and the X window that was active.
class AtspiElement : public SelectionElement {
public:
    // Takes its own reference on accessible.
    AtspiElement(AtspiAccessible *accessible, ToolkitText::Units units, quint32 window = 0);
    ~AtspiElement() override;
    AtspiElement(const AtspiElement &) = delete;
    AtspiElement &operator=(const AtspiElement &) = delete;

    AtspiAccessible *accessible() const { return m_accessible; }
    ToolkitText::Units units() const { return m_units; }
    quint32 window() const { return m_window; }

private:
    AtspiAccessible *m_accessible;
    ToolkitText::Units m_units;
    quint32 m_window;
};

} // namespace parlo
