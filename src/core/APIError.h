#pragma once

#include <QString>

namespace parlo {

// A failed request. Its description, the text the user sees, is exactly `message`.
struct APIError {
    QString code;
    QString message;

    QString description() const { return message; }
    bool operator==(const APIError &) const = default;
};

} // namespace parlo
