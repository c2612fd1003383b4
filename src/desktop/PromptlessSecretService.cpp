/*
 * Registers a subclass of libsecret's SecretService whose prompt handlers dismiss the prompt and
 * report permission denied. libsecret reaches them through the class's function pointers, which
 * classInit replaces; the asynchronous handler and its finish function hand the error over in a
 * GTask.
 */
#include "PromptlessSecretService.h"

#include <libsecret/secret.h>

namespace parlo {

namespace {

struct PromptlessSecretService {
    SecretService parent;
};

struct PromptlessSecretServiceClass {
    SecretServiceClass parent;
};

constexpr const char *refusalMessage = "The Secret Service asked for a prompt; prompts are not shown";

// Without a reply callback the call goes out as no-reply-expected: nothing waits for it.
void dismiss(SecretPrompt *prompt)
{
    g_dbus_proxy_call(G_DBUS_PROXY(prompt), "Dismiss", g_variant_new("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                      nullptr, nullptr, nullptr);
}

GVariant *refusePromptSync(SecretService *, SecretPrompt *prompt, GCancellable *, const GVariantType *,
                           GError **error)
{
    dismiss(prompt);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, refusalMessage);
    return nullptr;
}

void refusePromptAsync(SecretService *self, SecretPrompt *prompt, const GVariantType *, GCancellable *cancellable,
                       GAsyncReadyCallback callback, gpointer userData)
{
    dismiss(prompt);
    GTask *task = g_task_new(self, cancellable, callback, userData);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", refusalMessage);
    // The task keeps itself alive until the callback has run, so our reference can go at once.
    g_object_unref(task);
}

GVariant *refusePromptFinish(SecretService *, GAsyncResult *result, GError **error)
{
    // The task carries no value, so this returns null with the error; if the cancellable was
    // cancelled by then, GTask reports G_IO_ERROR_CANCELLED instead.
    return static_cast<GVariant *>(g_task_propagate_pointer(G_TASK(result), error));
}

void classInit(gpointer klass, gpointer)
{
    auto *serviceClass = static_cast<SecretServiceClass *>(klass);
    serviceClass->prompt_sync = refusePromptSync;
    serviceClass->prompt_async = refusePromptAsync;
    serviceClass->prompt_finish = refusePromptFinish;
}

} // namespace

GType promptlessSecretServiceType()
{
    // A type name can be registered once per process, so the static keeps the first call's result.
    static const GType type = g_type_register_static_simple(
        SECRET_TYPE_SERVICE, "ParloPromptlessSecretService", sizeof(PromptlessSecretServiceClass), classInit,
        sizeof(PromptlessSecretService), nullptr, GTypeFlags{});
    return type;
}

} // namespace parlo
