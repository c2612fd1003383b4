#include "MenuPreview.h"

#include "L10n.h"
#include "WheelView.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parlo {

MenuPreview::MenuPreview(QWidget *parent)
    : QWidget(parent)
    , m_wheel(new WheelView(this))
{
    setFixedSize(areaSize);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_wheel);
    m_wheel->setObjectName(u"previewWheel"_s);
    m_wheel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_wheel->setMouseTracking(false);
    m_wheel->setFocusPolicy(Qt::NoFocus);
    m_wheel->title = [this](const QString &key) { return L10n::text(key, m_locale); };
}

WheelState MenuPreview::stateFor(const RingPreferences &settings)
{
    WheelState state;
    state.ring = settings.normalized();
    state.rows = Snippet::normalized({});
    state.count = 3;
    state.saved = state.ring.visible().contains(ParloAction::saved);
    state.displayNames = false;
    state.hoveredSlot = 0;
    state.canUndo = false;
    state.status = QString();
    state.previewFactor = factor;
    return state;
}

void MenuPreview::display(const RingPreferences &settings, const QString &locale)
{
    m_settings = settings;
    m_locale = locale;
    setAccessibleName(L10n::text(u"preview", locale));
    m_wheel->setAccessibleName(accessibleName());
    m_wheel->setState(stateFor(settings));
    // The ring makes its buttons as it needs them; none of them may take the focus or a click.
    for (QAbstractButton *button : m_wheel->findChildren<QAbstractButton *>()) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void MenuPreview::paintEvent(QPaintEvent *)
{
    // A faint stage, so that a light or glass ring stands out from a light window as it
    // would from the application it opens over.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor stage = palette().color(QPalette::WindowText);
    stage.setAlphaF(0.06f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, stage);
}

} // namespace parlo
