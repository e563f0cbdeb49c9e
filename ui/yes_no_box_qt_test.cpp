// YesNoBox with real widgets (Qt backend, offscreen), asked from a report thread as the suite
// asks it: the button that has the focus at the start, and the answer of each button.
#include <future>
#include <gtest/gtest.h>
#include <memory>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "gui/backend.h"
#include "gui/qt/qt_backend.h"
#include "gui/thread_group.h"
#include "yes_no_box.h"

namespace ui {
namespace {

using rt::Value;

constexpr int kWait = 5000;  // ms: a wait that ends much sooner unless something is broken

// Installs the Qt backend for each test and restores the previous one afterwards. The box runs on
// a worker thread while the test thread drives Qt.
class YesNoBoxQtTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = gui::setBackend(nullptr);
    gui::qt::useQtBackend();
  }
  void TearDown() override {
    // Joins the asking thread before swapping the backend back, then destroys widgets scheduled
    // for deletion before the next test.
    threads_.joinAll();
    gui::setBackend(previous_);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  // Runs YesNoBox on a worker thread and returns a future for its answer. The shared promise stays
  // alive in the thread after ask returns.
  std::future<bool> ask(Value choice) {
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = done->get_future();
    threads_.start([done, choice] {
      done->set_value(YesNoBox(Value("Vendor Master"), Value("Confirm"),
                               Value::array({Value("Delete vendor 1234?")}), Value(40), choice));
    });
    return answer;
  }

  // Polls the top-level widgets, up to kWait, for a visible dialog frame titled "Confirm". Returns
  // null if none appears in time.
  static QWidget* box() {
    QWidget* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "DialogFrame" && w->isVisible() &&
                w->windowTitle() == "Confirm") {
              found = w;
            }
          }
          return found != nullptr;
        },
        kWait);
    return found;
  }

  // Polls the future with a zero timeout inside qWaitFor, which keeps processing Qt events between
  // polls. Returns false if the answer is not ready within kWait.
  static bool answered(std::future<bool>& f) {
    return QTest::qWaitFor(
        [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kWait);
  }

  gui::ThreadGroup threads_;

 private:
  std::shared_ptr<gui::Backend> previous_;
};

// One case holds the nChoice passed, the object name expected to hold the focus, the button
// clicked and the expected answer.
struct QtCase {
  const char* name;
  int choice;
  const char* focused;
  const char* clicked;
  bool answer;
};
void PrintTo(const QtCase& c, std::ostream* os) { *os << c.name; }

// The third case checks that 3 focuses No, and that clicking the unfocused Yes still answers true.
const QtCase kQtCases[] = {
    {"FocusOnYesAndYesClicked", 1, "DCGUI_BUTTON_CUSTOM_1", "DCGUI_BUTTON_CUSTOM_1", true},
    {"FocusOnNoAndNoClicked", 2, "DCGUI_BUTTON_CUSTOM_2", "DCGUI_BUTTON_CUSTOM_2", false},
    {"FocusOnNoAndYesClicked", 3, "DCGUI_BUTTON_CUSTOM_2", "DCGUI_BUTTON_CUSTOM_1", true},
};

class YesNoBoxQtCaseTest : public YesNoBoxQtTest, public testing::WithParamInterface<QtCase> {};

TEST_P(YesNoBoxQtCaseTest, FocusAndAnswer) {
  const QtCase& c = GetParam();
  std::future<bool> answer = ask(Value(c.choice));
  QWidget* w = box();
  ASSERT_NE(w, nullptr) << "the box never showed";
  auto* yes = w->findChild<QPushButton*>("DCGUI_BUTTON_CUSTOM_1");
  auto* no = w->findChild<QPushButton*>("DCGUI_BUTTON_CUSTOM_2");
  ASSERT_NE(yes, nullptr);
  ASSERT_NE(no, nullptr);
  // The "~" of the captions becomes Qt's "&" mnemonic marker.
  EXPECT_EQ(yes->text(), "&Yes");
  EXPECT_EQ(no->text(), "&No");
  QPushButton* focused = w->findChild<QPushButton*>(c.focused);
  // The focus is polled rather than read once, since the box may get it only after it is shown.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->focusWidget() == focused; }, kWait))
      << "focus on " << (w->focusWidget() ? w->focusWidget()->objectName().toStdString() : "none");
  QTest::mouseClick(w->findChild<QPushButton*>(c.clicked), Qt::LeftButton);
  ASSERT_TRUE(answered(answer));
  EXPECT_EQ(answer.get(), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Qt, YesNoBoxQtCaseTest, testing::ValuesIn(kQtCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Closing the window without a button makes the box answer false.
TEST_F(YesNoBoxQtTest, ClosingTheBoxAnswersNo) {
  std::future<bool> answer = ask(Value(1));
  QWidget* w = box();
  ASSERT_NE(w, nullptr);
  w->close();
  ASSERT_TRUE(answered(answer));
  EXPECT_FALSE(answer.get());
}

}  // namespace
}  // namespace ui
