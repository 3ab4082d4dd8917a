#pragma once

#include <QUrl>
#include <functional>

namespace ostinel::ui {

// Opens a web address (in the default browser); false when it cannot.
using UrlOpener = std::function<bool(const QUrl&)>;

}  // namespace ostinel::ui
