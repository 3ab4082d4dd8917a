#pragma once

#include <QString>
#include <optional>

namespace ostinel {

// The preferences store: typed values under text keys, kept between runs (QSettings).
class Preferences {
 public:
  std::optional<int> intValue(const QString& key) const;
  void setInt(const QString& key, int value);
  std::optional<bool> boolValue(const QString& key) const;
  void setBool(const QString& key, bool value);
  std::optional<QString> stringValue(const QString& key) const;
  void setString(const QString& key, const QString& value);
  void remove(const QString& key);

  // Keeps every preference in an INI file inside `folder`, never the user's real settings.
  static void redirectForTests(const QString& folder);
};

}  // namespace ostinel
