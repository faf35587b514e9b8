/*
 * Lists the console's picture names in a fixed order and puts every picture file compiled into the
 * program into the window layer's picture table. Each file is registered under its own embedded
 * name, and a repeated call registers the same bytes again.
 */
#include "console/console_pictures.h"

#include <string>

#include "console/console_picture_files.h"
#include "ui/pictures.h"

namespace console {

namespace {

constexpr std::string_view kNames[] = {kTrayIconPicture,  kSwitchOnPicture, kSwitchOffPicture,
                                       kInfoPicture,      kAboutPicture,    kMessagePicture,
                                       kTitleStripPicture};

}  // namespace

std::span<const std::string_view> console_picture_names() {
    return kNames;
}

void register_console_pictures() {
    for (const pictures::EmbeddedFile& file : pictures::embedded_files()) {
        ui::register_picture(std::string(file.name), file.bytes);
    }
}

}  // namespace console
