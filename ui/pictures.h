// The window layer's picture table: picture files (PNG, ICO) known by name, which windows name
// in their definitions and backends draw. A program registers its pictures at start; the table
// lives for the whole process and may be read from any thread.
#pragma once
#include <string>
#include <string_view>

namespace ui {

// Keeps a copy of `bytes` under `name`; a later registration of the same name replaces it.
void register_picture(std::string name, std::string_view bytes);
// The bytes registered under `name`; empty when the name is unknown. They stay valid until the
// name is registered again.
std::string_view picture_bytes(std::string_view name);

}  // namespace ui
