#pragma once

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <functional>

#include "ui/url_opener.h"

namespace ostinel::ui {

// The product's web site, shown in the help and about dialogs.
inline const QString kProductSite = QStringLiteral("https://ostinel.example.org");

// Opens the site in the default browser when the address is a valid web address; when it
// cannot be opened nothing happens and nothing is shown.
inline void openProductSite(const UrlOpener& opener) {
  const QUrl url(kProductSite, QUrl::StrictMode);
  const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
  if (!url.isValid() || !web || url.host().isEmpty()) return;
  opener(url);
}

}  // namespace ostinel::ui
