#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace parlo {

// The six ring actions. Declaration order is the default ring order.
enum class ParloAction { reply, translate, rewrite, summarize, fixLayout, saved };

namespace ParloActions {

inline constexpr std::array<ParloAction, 6> allCases{
    ParloAction::reply,     ParloAction::translate, ParloAction::rewrite,
    ParloAction::summarize, ParloAction::fixLayout, ParloAction::saved,
};

// The raw value, also the JSON form and the key of the action's title.
QString rawValue(ParloAction action);
// Only an exact, case-sensitive raw value makes an action.
std::optional<ParloAction> fromRawValue(QStringView raw);
// Name of the symbol drawn for the action.
QString symbol(ParloAction action);
// True for the four actions that send text to the service.
bool isWriting(ParloAction action);

} // namespace ParloActions
} // namespace parlo
