/*
 * Reads and writes preferences through a fresh QSettings for every call. That is the platform
 * store under the Ostinel organisation and application names or, after redirectForTests,
 * preferences.ini in the test folder.
 */
#include "base/preferences.h"

#include <QSettings>
#include <memory>

namespace ostinel {
namespace {

QString& testFolder() {
  static QString folder;
  return folder;
}

// Opening anew on each call follows a redirect made at any time. The QSettings is destroyed at the
// end of the calling statement, and its destructor writes the change out.
std::unique_ptr<QSettings> open() {
  if (!testFolder().isEmpty()) {
    return std::make_unique<QSettings>(testFolder() + QStringLiteral("/preferences.ini"),
                                       QSettings::IniFormat);
  }
  return std::make_unique<QSettings>(QStringLiteral("Ostinel"), QStringLiteral("Ostinel"));
}

}  // namespace

std::optional<int> Preferences::intValue(const QString& key) const {
  const QVariant value = open()->value(key);
  bool ok = false;
  const int result = value.toInt(&ok);
  // A stored value that is not numeric, such as "abc", reads as none rather than 0.
  if (!value.isValid() || !ok) return std::nullopt;
  return result;
}

void Preferences::setInt(const QString& key, int value) {
  open()->setValue(key, value);
}

std::optional<bool> Preferences::boolValue(const QString& key) const {
  const QVariant value = open()->value(key);
  if (!value.isValid()) return std::nullopt;
  // Values come back from the INI file as text, so QVariant's text-to-bool rules decide the
  // result.
  return value.toBool();
}

void Preferences::setBool(const QString& key, bool value) {
  open()->setValue(key, value);
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
  const QVariant value = open()->value(key);
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

void Preferences::setString(const QString& key, const QString& value) {
  open()->setValue(key, value);
}

void Preferences::remove(const QString& key) {
  open()->remove(key);
}

void Preferences::redirectForTests(const QString& folder) {
  testFolder() = folder;
}

}  // namespace ostinel
