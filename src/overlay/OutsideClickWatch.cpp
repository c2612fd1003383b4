#include "OutsideClickWatch.h"

#include <QGuiApplication>
#include <QWindow>

namespace parlo {

OutsideClickWatch::OutsideClickWatch(QObject *parent)
    : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &OutsideClickWatch::applicationStateChanged);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &OutsideClickWatch::focusWindowChanged);
}

void OutsideClickWatch::applicationStateChanged(Qt::ApplicationState state)
{
    if (m_armed && m_focusTaken && state != Qt::ApplicationActive)
        Q_EMIT outsideClick();
}

void OutsideClickWatch::focusWindowChanged(QWindow *window)
{
    if (m_armed && window)
        m_focusTaken = true;
}

} // namespace parlo
