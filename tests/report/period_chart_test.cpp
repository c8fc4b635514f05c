// kvz-report's charts of the line drawn as the history window draws it: the PDF's page and the
// stand-alone PNG read kvz.db's minutes straight into the chart's pixel columns, and must come
// out as the window's own drawing of the same range, pixel for pixel.

#include "report/period_chart.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <filesystem>

#include "history/history_chart.h"
#include "history/history_model.h"
#include "history/live_history.h"
#include "report/activity_history.h"
#include "report/outage_chart.h"
#include "report/period_evidence.h"
#include "report/report_evidence.h"
#include "tests/ui/history_fixture.h"

namespace kvz::report {
namespace {

using kvz::testing::historyAt;

class PeriodChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TZ", "UTC");
    ::tzset();
    database_ = std::filesystem::path(folder_.path().toStdString()) / "kvz.db";
    kvz::testing::writeHistoryDatabase(database_);
    const auto fixture = kvz::testing::historyFixture();
    PeriodEvidence line;
    line.addSessions({{1, historyAt(10, 0), historyAt(12, 0), historyAt(12, 0)}});
    line.addMinutes(fixture.minutes);
    line.addOutages(fixture.outages);
    line.finish();
    evidence_ = std::make_unique<ReportEvidence>(history_, std::move(line), database_.string());
  }

  static QImage blank() {
    QImage image(1400, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
  }
  static void useChartFont(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
  }
  // The window's drawing of the range, from its own model of kvz.db.
  QImage windowDrawing(const QRectF& area, history::TimeRange range) const {
    const history::LiveHistory noSession;
    history::HistoryModel model(database_, noSession);
    model.loadFrom(range.from);
    model.takeLive(range.to);
    EXPECT_TRUE(model.problem().isEmpty());
    QImage image = blank();
    QPainter painter(&image);
    useChartFont(painter);
    history::drawHistoryChart(painter, area, model.content(), range);
    return image;
  }

  QTemporaryDir folder_;
  std::filesystem::path database_;
  ActivityHistory history_;
  std::unique_ptr<ReportEvidence> evidence_;
};

TEST_F(PeriodChartTest, TheRecordedStretchIsTheSessionsWithinThePeriod) {
  const auto whole = recordedStretch(*evidence_);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->from, historyAt(10, 0));
  EXPECT_EQ(whole->to, historyAt(12, 0));
  const auto lastHalfHour = recordedStretch(*evidence_, 30 * 60'000);
  ASSERT_TRUE(lastHalfHour);
  EXPECT_EQ(lastHalfHour->from, historyAt(11, 30));
}

TEST_F(PeriodChartTest, DrawsTheLineAsTheWindowDoes) {
  // The whole stretch, and a part of it that cuts through a minute and an outage.
  for (const history::TimeRange range :
       {history::TimeRange{historyAt(10, 0), historyAt(12, 0)},
        history::TimeRange{historyAt(10, 30, 30), historyAt(11, 1)}}) {
    const QRectF area(30, 60, 1340, 720);
    QImage report = blank();
    {
      QPainter painter(&report);
      useChartFont(painter);
      std::string error;
      ASSERT_TRUE(drawPeriodChart(painter, area, *evidence_, range, error)) << error;
    }
    EXPECT_EQ(report, windowDrawing(area, range)) << range.from;
  }
}

TEST_F(PeriodChartTest, ThePngIsTheWindowsDrawingUnderATitle) {
  const std::string path = (std::filesystem::path(folder_.path().toStdString()) / "chart.png");
  std::string error;
  ASSERT_TRUE(writeChartPng(path, history_, evidence_.get(), error)) << error;
  const QImage png(QString::fromStdString(path));
  ASSERT_EQ(png.size(), QSize(1400, 800));
  // Below the title, what the window draws for the same stretch.
  QImage probe = blank();
  double titleLines = 0;
  {
    QPainter painter(&probe);
    useChartFont(painter);
    titleLines = QFontMetricsF(painter.font()).height() * 1.3 * 1.4;
  }
  const QRectF chart = QRectF(30, 20, 1340, 760).adjusted(0, titleLines, 0, 0);
  const QImage window = windowDrawing(chart, {historyAt(10, 0), historyAt(12, 0)});
  const QRect compared = chart.toAlignedRect();
  EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32).copy(compared), window.copy(compared));
}

TEST_F(PeriodChartTest, ThePngFromTheLogAloneKeepsTheOutagesPerDay) {
  // No kvz.db: no minutes to draw; the picture is still made.
  const std::string path = (std::filesystem::path(folder_.path().toStdString()) / "log.png");
  std::string error;
  ASSERT_TRUE(writeChartPng(path, history_, nullptr, error)) << error;
  EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(1400, 800));
}

TEST_F(PeriodChartTest, SaysWhyWhenTheDatabaseCannotBeReadAgain) {
  std::filesystem::remove(database_);
  QImage image = blank();
  QPainter painter(&image);
  std::string error;
  EXPECT_FALSE(drawPeriodChart(painter, QRectF(0, 0, 1400, 800), *evidence_,
                               {historyAt(10, 0), historyAt(12, 0)}, error));
  EXPECT_NE(error.find("kvz.db"), std::string::npos) << error;
}

}  // namespace
}  // namespace kvz::report

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
