// The functions of GIO, GObject and GLib that the status item calls,
// resolved with dlopen from "libgio-2.0.so.0" the first time a status item
// is made. The command is not linked with these libraries, so a command
// line that never shows a tray does not pay for loading them.
//
// Only this package's .cc files include this header (it pulls in
// <gio/gio.h> for the types); the members are named for the C functions
// without their "g_" prefix: gio.variant_new is g_variant_new.
#pragma once

#include <gio/gio.h>

#include "lib/base/error.h"

namespace fernwick::statusitem {

#define FW_GIO_FUNCTIONS(X)                                                                                     \
  X(dbus_connection_call_sync)                                                                                  \
  X(dbus_connection_close_sync)                                                                                 \
  X(dbus_connection_emit_signal)                                                                                \
  X(dbus_connection_flush_sync)                                                                                 \
  X(dbus_connection_new_for_address_sync)                                                                       \
  X(dbus_connection_register_object)                                                                            \
  X(dbus_connection_set_exit_on_close)                                                                          \
  X(dbus_connection_unregister_object)                                                                          \
  X(dbus_error_quark)                                                                                           \
  X(dbus_method_invocation_return_error)                                                                        \
  X(dbus_method_invocation_return_value)                                                                        \
  X(dbus_node_info_new_for_xml)                                                                                 \
  X(dbus_node_info_unref)                                                                                       \
  X(error_free)                                                                                                 \
  X(idle_source_new)                                                                                            \
  X(main_context_new)                                                                                           \
  X(main_context_pop_thread_default)                                                                            \
  X(main_context_push_thread_default)                                                                           \
  X(main_context_unref)                                                                                         \
  X(main_context_wakeup)                                                                                        \
  X(main_loop_new)                                                                                              \
  X(main_loop_quit)                                                                                             \
  X(main_loop_run)                                                                                              \
  X(main_loop_unref)                                                                                            \
  X(object_unref)                                                                                               \
  X(set_error)                                                                                                  \
  X(source_attach)                                                                                              \
  X(source_set_callback)                                                                                        \
  X(source_unref)                                                                                               \
  X(variant_builder_add)                                                                                        \
  X(variant_builder_clear)                                                                                      \
  X(variant_builder_end)                                                                                        \
  X(variant_builder_init)                                                                                       \
  X(variant_get)                                                                                                \
  X(variant_get_boolean)                                                                                        \
  X(variant_is_of_type)                                                                                         \
  X(variant_iter_free)                                                                                          \
  X(variant_iter_loop)                                                                                          \
  X(variant_lookup_value)                                                                                       \
  X(variant_new)                                                                                                \
  X(variant_new_array)                                                                                          \
  X(variant_new_boolean)                                                                                        \
  X(variant_new_fixed_array)                                                                                    \
  X(variant_new_int32)                                                                                          \
  X(variant_new_object_path)                                                                                    \
  X(variant_new_string)                                                                                         \
  X(variant_new_strv)                                                                                           \
  X(variant_new_uint32)                                                                                         \
  X(variant_ref_sink)                                                                                           \
  X(variant_unref)

// One pointer per function, typed by the function's own declaration.
struct GioTable {
#define FW_GIO_MEMBER(name) decltype(&::g_##name) name = nullptr;
  FW_GIO_FUNCTIONS(FW_GIO_MEMBER)
#undef FW_GIO_MEMBER
};

// The shared library the table is resolved from.
inline constexpr const char* kGioLibrary = "libgio-2.0.so.0";

// The table, loaded and resolved once (later calls answer the first
// outcome); "statusitem: cannot load libgio-2.0.so.0: ..." when the
// library or one of its functions is missing.
base::Result<const GioTable*> Gio();

// Loads soname and resolves a fresh table from it (for tests: Gio() is the
// one to use). The library stays loaded for the life of the process.
base::Result<const GioTable*> LoadGioTable(const char* soname);

// A GVariant type from its type string (G_VARIANT_TYPE without the
// checking call into GLib).
inline const GVariantType* VariantType(const char* type_string) {
  return reinterpret_cast<const GVariantType*>(type_string);
}

}  // namespace fernwick::statusitem
