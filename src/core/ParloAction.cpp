/*
 * Maps the actions to their raw text and symbol through one constant table. Lookups by action
 * index it directly, while the lookup by text scans it and gives nothing when no row matches.
 */
#include "ParloAction.h"

using namespace Qt::StringLiterals;

namespace parlo::ParloActions {

namespace {
struct Row {
    ParloAction action;
    QStringView raw;
    QStringView symbol;
};
// Rows must stay in the enum's declaration order, because row() uses the enum value as index:
// fixLayout is 4 and must find the keyboard row.
constexpr std::array<Row, 6> table{{
    {ParloAction::reply, u"reply", u"bubble.left"},
    {ParloAction::translate, u"translate", u"character.bubble"},
    {ParloAction::rewrite, u"rewrite", u"pencil"},
    {ParloAction::summarize, u"summarize", u"text.alignleft"},
    {ParloAction::fixLayout, u"fixLayout", u"keyboard"},
    {ParloAction::saved, u"saved", u"bookmark"},
}};

const Row &row(ParloAction action)
{
    return table[static_cast<std::size_t>(action)];
}
} // namespace

QString rawValue(ParloAction action)
{
    return row(action).raw.toString();
}

std::optional<ParloAction> fromRawValue(QStringView raw)
{
    for (const Row &r : table) {
        if (r.raw == raw)
            return r.action;
    }
    return std::nullopt;
}

QString symbol(ParloAction action)
{
    return row(action).symbol.toString();
}

bool isWriting(ParloAction action)
{
    // An action not named here counts as not writing.
    return action == ParloAction::reply || action == ParloAction::translate
        || action == ParloAction::rewrite || action == ParloAction::summarize;
}

} // namespace parlo::ParloActions
