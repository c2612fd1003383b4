#pragma once

#include <atspi/atspi.h>

#include <memory>

// Ownership of the GLib objects and buffers that libatspi hands out.
namespace parlo::atspi {

struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};
template <typename T>
using Buffer = std::unique_ptr<T, Free>;

// An out-parameter for one call; reports whether that call failed.
class Error {
public:
    Error() = default;
    Error(const Error &) = delete;
    Error &operator=(const Error &) = delete;
    ~Error() { clear(); }

    GError **out()
    {
        clear();
        return &error_;
    }
    bool failed() const { return error_ != nullptr; }

private:
    void clear()
    {
        if (error_)
            g_error_free(error_);
        error_ = nullptr;
    }
    GError *error_ = nullptr;
};

} // namespace parlo::atspi
