// The change log viewer on the Qt backend (offscreen): the entries of one record in the list,
// with the whole comment as tooltip, and work area 98 selected and empty afterwards.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QFontMetrics>
#include <QTableView>
#include <QTest>

#include "change_log.h"
#include "dbe/area/work_area.h"
#include "gui/qt/qt_backend.h"
#include "gui/thread_group.h"
#include "log_fixture.h"
#include "runtime/clock.h"
#include "runtime/dates.h"
#include "runtime/variables.h"

namespace audit {
namespace {

using rt::Value;

constexpr int kWait = 5000;  // ms: ends much sooner unless something is broken

const char kLong[] = "Changed DESCRIPTION from REFRIGERATED LOADS ONLY to DRY VAN AND FLATBED";

struct AfterViewer {
  int selected = 0;
  bool empty = false;
};

class ViewlogsQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (QWidget* w : QApplication::topLevelWidgets()) before_.insert(w);
    previous_ = gui::setBackend(nullptr);
    gui::qt::useQtBackend();
    registerAuditRoutines();
    rt::sessionClearForTest();
    rt::sessionDeclare("kovuser", "MOXT");
    rt::sessionDeclare("QQFOUR", "{1,15}");
    rt::sessionDeclare("aPres", Value::array({Value::array({Value(117), Value(0)})}));
    savedDates_ = rt::dateSettings();
    rt::setDateFormat("mm/dd/yyyy");
    makeChangeLog(drive_);
    // Written out of time order: the list shows them in the order of the index.
    logAt(14, 5, "V", "K1", "NAME", "", "SMITH TRUCKING");
    logAt(9, 0, "V", "K1", "ADD", "", "");
    logAt(10, 30, "V", "K1", "DESCRIPTION", "REFRIGERATED LOADS ONLY", "DRY VAN AND FLATBED");
    logAt(11, 0, "V", "K2", "NAME", "", "OTHER RECORD");
    logAt(11, 0, "X", "K1", "NAME", "", "OTHER LOG TYPE");
    logAt(12, 0, "J", "K1", "ADD", "", "");
    logAt(12, 30, "J", "K1", "MILES", "", "400");
  }
  void TearDown() override {
    threads_.joinAll();
    // The box goes once the GUI has run the close its thread asked for; that request is
    // dropped if the backend goes first.
    (void)QTest::qWaitFor(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (before_.count(w) == 0) return false;
          }
          return true;
        },
        kWait);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (before_.count(w) == 0) {
        ADD_FAILURE() << "top-level widget left: " << w->metaObject()->className() << " "
                      << w->windowTitle().toStdString();
      }
    }
    (void)dbe::workspace::closeAll();
    dbe::workspace::select(1);
    rt::setClock({});
    rt::dateSettings() = savedDates_;
    gui::setBackend(previous_);
    rt::sessionClearForTest();
  }

  void logAt(int hour, int minute, const char* type, const char* key, const char* field,
             const char* from, const char* to) {
    rt::setFixedClock({2026, 12, 11, hour, minute, 7});
    Uplog(type, key, field, "C", from, to);
  }

  // Runs Viewlogs on a report thread, as the suite does; the future tells what it left.
  std::future<AfterViewer> view(std::string type, std::string key) {
    auto done = std::make_shared<std::promise<AfterViewer>>();
    std::future<AfterViewer> f = done->get_future();
    const rt::DateSettings dates = rt::dateSettings();
    threads_.start([done, type, key, dates] {
      rt::dateSettings() = dates;
      Viewlogs(Value(type), Value(key));
      done->set_value({dbe::workspace::selected(), dbe::workspace::area(98) == nullptr});
    });
    return f;
  }

  static QWidget* waitForBox(const QString& title) {
    QWidget* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "DialogFrame" && w->isVisible() && w->windowTitle() == title) {
              box = w;
            }
          }
          return box != nullptr;
        },
        kWait);
    return box;
  }

  // Waits (pumping the GUI) until the viewer's thread has finished.
  static bool ready(std::future<AfterViewer>& f) {
    return QTest::qWaitFor(
        [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kWait);
  }

  static void pressExit(QWidget* box) {
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
      if (b->text() == "Exit") QTest::mouseClick(b, Qt::LeftButton);
    }
  }

  tables::TestDrive drive_;
  gui::ThreadGroup threads_;
  rt::DateSettings savedDates_;

 private:
  std::shared_ptr<gui::Backend> previous_;
  std::set<QWidget*> before_;
};

TEST_F(ViewlogsQtTest, TheEntriesOfOneRecordWithTheirColumns) {
  // A font whose digits are wider than its mean letter, at a size where that shows.
  struct FontGuard {
    QFont saved = QApplication::font();
    ~FontGuard() { QApplication::setFont(saved); }
  } fontGuard;
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
  const std::string key = "K1" + std::string(8, ' ');  // filekey's full width
  std::future<AfterViewer> after = view("V", key);
  QWidget* box = waitForBox(QString::fromStdString("Log History - " + key));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isModal());
  auto* list = box->findChild<QTableView*>("oBrowse");
  ASSERT_NE(list, nullptr);
  QAbstractItemModel* m = list->model();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->rowCount() >= 3; }, kWait));
  ASSERT_EQ(m->rowCount(), 3);
  ASSERT_EQ(m->columnCount(), 4);
  const char* headers[] = {"Date", "Time", "User", "Comments"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), headers[c]);
  // The date column, 9 columns wide, shows a date with its century whole (not "12/11/20...").
  const int textMargin =
      list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  EXPECT_GE(list->columnWidth(0) - 2 * textMargin,
            QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("12/11/2026")));
  const char* times[] = {"0900", "1030", "1405"};
  const char* comments[] = {"Added Record", kLong, "Changed NAME to SMITH TRUCKING"};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(m->index(r, 0).data().toString(), "12/11/2026");
    EXPECT_EQ(m->index(r, 1).data().toString(), times[r]);
    EXPECT_EQ(m->index(r, 2).data().toString().trimmed(), "MOXT");  // shown as stored, padded
    EXPECT_EQ(m->index(r, 3).data().toString().trimmed(), comments[r]);
    EXPECT_EQ(m->index(r, 3).data(Qt::ToolTipRole).toString(), comments[r]);
  }
  bool hint = false;
  for (QLabel* l : box->findChildren<QLabel*>()) {
    if (l->text() == "Hover Comments to View All") {
      hint = true;
      EXPECT_TRUE(l->font().bold());
      EXPECT_DOUBLE_EQ(l->font().pointSizeF(), 9.0);
    }
  }
  EXPECT_TRUE(hint);
  // The window colours of colour set 4, {1,15}: black on pale gray.
  bool coloured = false;
  for (QWidget* w : box->findChildren<QWidget*>()) {
    if (w->autoFillBackground() && w->palette().color(QPalette::Window) == QColor(204, 204, 204) &&
        w->palette().color(QPalette::WindowText) == QColor(0, 0, 0)) {
      coloured = true;
    }
  }
  EXPECT_TRUE(coloured);
  pressExit(box);
  ASSERT_TRUE(ready(after));
  const AfterViewer a = after.get();
  EXPECT_EQ(a.selected, 98);
  EXPECT_TRUE(a.empty);
}

TEST_F(ViewlogsQtTest, LongKeyTypesAreListedByTheirSecondKey) {
  const std::string key = "K1" + std::string(18, ' ');  // filekey2's full width
  std::future<AfterViewer> after = view("J", key);
  QWidget* box = waitForBox(QString::fromStdString("Log History - " + key));
  ASSERT_NE(box, nullptr);
  auto* list = box->findChild<QTableView*>("oBrowse");
  ASSERT_NE(list, nullptr);
  QAbstractItemModel* m = list->model();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->rowCount() >= 2; }, kWait));
  ASSERT_EQ(m->rowCount(), 2);
  EXPECT_EQ(m->index(0, 3).data().toString().trimmed(), "Added Record");
  EXPECT_EQ(m->index(1, 3).data().toString().trimmed(), "Changed MILES to 400");
  pressExit(box);
  ASSERT_TRUE(ready(after));
  EXPECT_EQ(after.get().selected, 98);
}

TEST_F(ViewlogsQtTest, ARecordWithoutEntriesShowsAnEmptyList) {
  std::future<AfterViewer> after = view("V", "K9        ");
  QWidget* box = waitForBox("Log History - K9        ");
  ASSERT_NE(box, nullptr);
  auto* list = box->findChild<QTableView*>("oBrowse");
  ASSERT_NE(list, nullptr);
  QTest::qWait(100);
  EXPECT_EQ(list->model()->rowCount(), 0);
  pressExit(box);
  ASSERT_TRUE(ready(after));
  EXPECT_TRUE(after.get().empty);
}

}  // namespace
}  // namespace audit
