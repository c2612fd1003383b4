#include "ShortcutRecorder.h"

#include "KeyMapping.h"

#include <QCoreApplication>
#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace parlo {
namespace {

constexpr quint32 escapeKeyCode = 53;
constexpr quint32 spaceKeyCode = 49;

} // namespace

ShortcutRecorder::ShortcutRecorder(QObject *parent)
    : QObject(parent)
{
}

ShortcutRecorder::~ShortcutRecorder()
{
    removeFilter();
}

void ShortcutRecorder::begin(AppModel &model)
{
    stop(model);
    model.setRecordingShortcut(true);
    m_model = &model;
    QCoreApplication::instance()->installEventFilter(this);
}

void ShortcutRecorder::stop(AppModel &model)
{
    removeFilter();
    m_model = nullptr;
    model.setRecordingShortcut(false);
}

void ShortcutRecorder::removeFilter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

ShortcutRecorder::Step ShortcutRecorder::interpret(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const std::optional<quint32> keyCode = KeyMapping::keyCode(qtKey);
    if (keyCode == escapeKeyCode)
        return {Step::Kind::cancel, {}};
    const quint32 bits = KeyMapping::modifierBits(modifiers);
    if (!(bits & (Shortcut::control | Shortcut::option | Shortcut::command)) || !keyCode)
        return {Step::Kind::ignore, {}};
    QString key;
    if (*keyCode == spaceKeyCode)
        key = u"Space"_s;
    else if (const QString text = KeyMapping::keyText(*keyCode); !text.isEmpty())
        key = text.toUpper();
    else
        key = u"Key "_s + QString::number(*keyCode);
    return {Step::Kind::record, Shortcut{*keyCode, bits, key}};
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    AppModel *model = m_model;
    if (!model || !model->recordingShortcut())
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the combination so that no menu shortcut fires; the key press follows.
        event->accept();
        return true;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    const Step step = interpret(key->key(), key->modifiers());
    switch (step.kind) {
    case Step::Kind::ignore:
        break;
    case Step::Kind::cancel:
        stop(*model);
        break;
    case Step::Kind::record: {
        // The model registers and stores the shortcut, or shows why it cannot.
        QPointer<ShortcutRecorder> self(this);
        QPointer<AppModel> alive(model);
        model->updateShortcut(step.shortcut);
        if (self && alive)
            self->stop(*alive);
        break;
    }
    }
    return true;
}

} // namespace parlo
