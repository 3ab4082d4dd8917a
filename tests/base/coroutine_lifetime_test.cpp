// The compiler must keep every argument of an awaited call alive exactly once. g++ 12 breaks
// this for an aggregate passed by value as a temporary: it destroys it in the caller and in
// the coroutine, and the program aborted after every export (a file dialog's request). This
// test fails under AddressSanitizer, or on its counts, with such a compiler.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QString>
#include <QTimer>
#include <chrono>

namespace ostinel {
namespace {

int alive = 0;

struct Counted {
  Counted() { ++alive; }
  Counted(const Counted&) { ++alive; }
  Counted(Counted&&) noexcept { ++alive; }
  Counted& operator=(const Counted&) = default;
  ~Counted() { --alive; }
};

struct Request {  // an aggregate, like a dialog's request or a voice's options
  QString title;
  Counted counted;
};

QCoro::Task<QString> titleAfterAWait(Request request) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  co_return request.title;
}

QCoro::Task<QString> awaitWithTemporaries() {
  const QString first = co_await titleAfterAWait({.title = QStringLiteral("Export Mixdown (%1)").arg(QStringLiteral("wav"))});
  const QString second = co_await titleAfterAWait(Request{QStringLiteral("second").repeated(8), {}});
  co_return first + QLatin1Char('|') + second;
}

TEST(CoroutineLifetime, TemporaryArgumentsOfAnAwaitedCallLiveExactlyOnce) {
  alive = 0;
  const QString result = QCoro::waitFor(awaitWithTemporaries());
  EXPECT_EQ(result, QStringLiteral("Export Mixdown (wav)|") + QStringLiteral("second").repeated(8));
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace ostinel
