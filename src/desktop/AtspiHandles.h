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
        return &m_error;
    }
    bool failed() const { return m_error != nullptr; }

private:
    void clear()
    {
        if (m_error)
            g_error_free(m_error);
        m_error = nullptr;
    }
    GError *m_error = nullptr;
};

} // namespace parlo::atspi
