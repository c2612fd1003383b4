#include "AtspiCalls.h"

namespace parlo {

using atspi::Buffer;
using atspi::Error;
using atspi::Object;

bool hasState(AtspiAccessible *accessible, AtspiStateType state, const Budget &budget)
{
    if (!budget.next())
        return false;
    Object<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

bool mayBePassword(AtspiAccessible *accessible, const Budget &budget)
{
    if (!budget.next())
        return true;
    Error error;
    const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
    return error.failed() || role == ATSPI_ROLE_PASSWORD_TEXT;
}

qint32 processId(AtspiAccessible *accessible, const Budget &budget)
{
    if (!budget.next())
        return 0;
    Error error;
    const guint pid = atspi_accessible_get_process_id(accessible, error.out());
    return error.failed() ? 0 : static_cast<qint32>(pid);
}

std::vector<Object<AtspiAccessible>> children(AtspiAccessible *accessible, const Budget &budget)
{
    std::vector<Object<AtspiAccessible>> result;
    if (!budget.next())
        return result;
    Error error;
    const gint count = atspi_accessible_get_child_count(accessible, error.out());
    for (gint i = 0; !error.failed() && i < count && budget.next(); ++i) {
        if (Object<AtspiAccessible> child{atspi_accessible_get_child_at_index(accessible, i, error.out())})
            result.push_back(std::move(child));
    }
    return result;
}

std::optional<QString> textBetween(AtspiText *text, gint start, gint end, const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Error error;
    Buffer<gchar> part(atspi_text_get_text(text, start, end, error.out()));
    if (!part || error.failed())
        return std::nullopt;
    return QString::fromUtf8(part.get());
}

std::optional<gint> characterCount(AtspiText *text, const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Error error;
    const gint count = atspi_text_get_character_count(text, error.out());
    return error.failed() || count < 0 ? std::nullopt : std::optional<gint>(count);
}

std::optional<Selection> readSelection(AtspiText *text, const Budget &budget)
{
    if (!budget.next())
        return std::nullopt;
    Error error;
    if (atspi_text_get_n_selections(text, error.out()) < 1 || error.failed() || !budget.next())
        return std::nullopt;
    Buffer<AtspiRange> range(atspi_text_get_selection(text, 0, error.out()));
    if (!range || error.failed() || range->end_offset <= range->start_offset)
        return std::nullopt;
    std::optional<QString> selected = textBetween(text, range->start_offset, range->end_offset, budget);
    if (!selected)
        return std::nullopt;
    return Selection{range->start_offset, range->end_offset, *std::move(selected)};
}

void select(AtspiText *text, gint start, gint end, const Budget &budget)
{
    if (!budget.next())
        return;
    Error error;
    if (atspi_text_get_n_selections(text, error.out()) > 0 && !error.failed())
        atspi_text_set_selection(text, 0, start, end, error.out());
    else
        atspi_text_add_selection(text, start, end, error.out());
}

std::optional<dbus_uint32_t> uintAnswer(const atspi::Message &answer)
{
    dbus_uint32_t value = 0;
    if (!answer || !dbus_message_get_args(answer.get(), nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return value;
}

std::optional<bool> stateAnswerHas(const atspi::Message &answer, AtspiStateType state)
{
    dbus_uint32_t *words = nullptr;
    int count = 0;
    if (!answer
        || !dbus_message_get_args(answer.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &words, &count,
                                  DBUS_TYPE_INVALID))
        return std::nullopt;
    const auto word = static_cast<int>(state) / 32;
    return word < count && (words[word] >> (static_cast<int>(state) % 32) & 1u) != 0;
}

} // namespace parlo
