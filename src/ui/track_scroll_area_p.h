#pragma once

#include <QScrollArea>
#include <functional>
#include <vector>

namespace ostinel {
class MixerNotifier;
struct MeterLevels;
struct MixerState;
}  // namespace ostinel

namespace ostinel::ui {

class ChannelStrip;

// The row of track strips. When the width less the 16 px margins is more than the strips
// need at their 8 px minimum spacing, they spread over the whole width and nothing
// scrolls; otherwise they stand 8 px apart in a horizontally scrolling row whose scroll
// bar is always shown.
class TrackScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kMargin = 16;
  static constexpr int kMinGap = 8;

  TrackScrollArea(MixerNotifier& mixer, std::function<void(int)> onDelete, QWidget* parent = nullptr);

  void setState(const MixerState& state);
  void setLevels(const MeterLevels& levels);
  const std::vector<ChannelStrip*>& strips() const { return strips_; }
  // The width the strips need at their minimum spacing (936 px for eight).
  int packedWidth() const;
  bool spreads() const { return spreads_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildStrips(int count);
  void arrange();

  MixerNotifier& mixer_;
  std::function<void(int)> onDelete_;
  QWidget* row_;
  std::vector<ChannelStrip*> strips_;
  bool spreads_ = false;
};

}  // namespace ostinel::ui
