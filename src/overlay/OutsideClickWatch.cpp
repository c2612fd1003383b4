#include "OutsideClickWatch.h"

#include <QGuiApplication>

namespace parlo {

OutsideClickWatch::OutsideClickWatch(QObject *parent)
    : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &OutsideClickWatch::applicationStateChanged);
}

void OutsideClickWatch::applicationStateChanged(Qt::ApplicationState state)
{
    if (m_armed && state != Qt::ApplicationActive)
        Q_EMIT outsideClick();
}

} // namespace parlo
