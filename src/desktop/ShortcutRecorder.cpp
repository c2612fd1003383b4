/*
 * Turns the next usable key press in the application into a Shortcut and hands it to the AppModel.
 * begin() suspends the hot keys, raises the model's recording flag and installs an
 * application-wide event filter; eventFilter() then passes key presses through stepFor() and
 * decide(), which answer cancel, ignore or record. Each way out runs through finish(), which
 * undoes what begin() set up. m_model is both the current target and the mark that recording is
 * on.
 */
#include "ShortcutRecorder.h"

#include "X11KeyboardMap.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {
namespace {

constexpr quint32 escapeKeyCode = 53;
constexpr quint32 spaceKeyCode = 49;

// At least one of these three must be held; another modifier may accompany them but does not make
// a press recordable by itself.
bool hasRecordingModifier(quint32 bits)
{
    return bits & (Shortcut::control | Shortcut::option | Shortcut::command);
}

} // namespace

ShortcutRecorder::ShortcutRecorder(QObject *parent)
    : QObject(parent)
    , keyboardMap(&X11KeyboardMap::readForApplication)
{
}

ShortcutRecorder::~ShortcutRecorder()
{
    // With the model still alive its recording flag has to be cleared too; otherwise only this
    // side is undone.
    if (AppModel *model = m_model)
        stop(*model);
    else
        finish();
}

void ShortcutRecorder::begin(AppModel &model)
{
    // Ends a recording already under way, so the filter and the two connections are never doubled
    // and the hot keys are resumed before they are suspended again.
    stop(model);
    if (m_hotKeys) {
        m_hotKeys->suspend();
        m_suspendedHotKeys = true;
    }
    model.setRecordingShortcut(true);
    m_model = &model;
    m_modelStops = connect(&model, &AppModel::recordingShortcutChanged, this, [this] {
        AppModel *watched = m_model;
        // Only a change to false ends recording here, for a model that clears its flag without
        // going through stop().
        if (!watched || watched->recordingShortcut())
            return;
        if (const std::optional<QString> failure = finish())
            watched->setMessage(*failure);
    });
    m_modelGoes = connect(&model, &QObject::destroyed, this, [this] { finish(); });
    QCoreApplication::instance()->installEventFilter(this);
}

void ShortcutRecorder::stop(AppModel &model)
{
    // finish() disconnects the model watch first, so clearing the flag below does not re-enter the
    // lambda from begin().
    const std::optional<QString> failure = finish();
    model.setRecordingShortcut(false);
    if (failure)
        model.setMessage(*failure);
}

std::optional<QString> ShortcutRecorder::finish()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    disconnect(m_modelStops);
    disconnect(m_modelGoes);
    m_model = nullptr;
    // The exchange clears the flag as it reads it, so a second finish() returns here without
    // calling resume() again.
    if (!std::exchange(m_suspendedHotKeys, false) || !m_hotKeys)
        return std::nullopt;
    return m_hotKeys->resume();
}

ShortcutRecorder::Step ShortcutRecorder::interpret(int qtKey, Qt::KeyboardModifiers modifiers)
{
    return decide(KeyMapping::keyCode(qtKey), qtKey, modifiers);
}

ShortcutRecorder::Step ShortcutRecorder::interpret(const KeyMapping::KeyboardMap &map, quint8 xKeycode, int qtKey,
                                                   Qt::KeyboardModifiers modifiers)
{
    std::optional<quint32> keyCode = KeyMapping::physicalKeyCode(map, xKeycode);
    // Keys the table lacks are recorded by their place, named "Key N".
    if (!keyCode)
        keyCode = KeyMapping::otherKeyCode(map, xKeycode);
    return decide(keyCode, qtKey, modifiers);
}

ShortcutRecorder::Step ShortcutRecorder::decide(std::optional<quint32> keyCode, int qtKey,
                                                Qt::KeyboardModifiers modifiers)
{
    // Qt's key also counts, for an Escape that a layout option put on another key.
    if (keyCode == escapeKeyCode || qtKey == Qt::Key_Escape)
        return {Step::Kind::cancel, {}};
    // Escape has been handled by now, so it cancels with or without modifiers.
    const quint32 bits = KeyMapping::modifierBits(modifiers);
    if (!hasRecordingModifier(bits) || !keyCode)
        return {Step::Kind::ignore, {}};
    QString key;
    // A key without text is named by its number: code 105 would become "Key 105".
    if (*keyCode == spaceKeyCode)
        key = u"Space"_s;
    else if (const QString text = KeyMapping::keyText(*keyCode); !text.isEmpty())
        key = text.toUpper();
    else
        key = u"Key "_s + QString::number(*keyCode);
    return {Step::Kind::record, Shortcut{*keyCode, bits, key}};
}

ShortcutRecorder::Step ShortcutRecorder::stepFor(const QKeyEvent &event) const
{
    // Only 1 to 255 can be looked up: the map is keyed by quint8, and the cast would turn 256 into
    // 0. Other values fall through to Qt's key, as does a map that cannot be read.
    const quint32 xKeycode = event.nativeScanCode();
    // The map is read only for a press that may be recorded; modifiers alone are not.
    if (xKeycode > 0 && xKeycode <= 255 && keyboardMap
        && hasRecordingModifier(KeyMapping::modifierBits(event.modifiers()))) {
        if (const std::optional<KeyMapping::KeyboardMap> map = keyboardMap())
            return interpret(*map, static_cast<quint8>(xKeycode), event.key(), event.modifiers());
    }
    return interpret(event.key(), event.modifiers());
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
    const Step step = stepFor(*static_cast<QKeyEvent *>(event));
    switch (step.kind) {
    case Step::Kind::ignore:
        break;
    case Step::Kind::cancel:
        stop(*model);
        break;
    case Step::Kind::record: {
        // The model registers and stores the shortcut, or shows why it cannot.
        QPointer<ShortcutRecorder> self(this);
        // updateShortcut() runs outside code during which the recorder or the model may be
        // destroyed, so both are checked before use. If it cleared the recording flag itself,
        // finish() has already run and stop() finds nothing left to resume.
        QPointer<AppModel> alive(model);
        model->updateShortcut(step.shortcut);
        if (self && alive)
            self->stop(*alive);
        break;
    }
    }
    // An ignored press, such as a plain letter, is swallowed as well, and recording goes on.
    return true;
}

} // namespace parlo
