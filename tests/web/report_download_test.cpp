// The page's downloads against kvz-report's own files: the same kvz.log and kvz.db, the same
// days, and the CSV and JSON must be the same bytes (kvz-report run in the log's folder, as a
// user runs it, with the target the monitor watches).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>

#include "tests/support/file_bytes.h"
#include "web/live_state.h"
#include "web/page_routes.h"

namespace kvz::web {
namespace {

const QString kTarget = QStringLiteral("free.fr");

struct DownloadCase {
  const char* name;
  const char* format;  // "csv" or "json"
  const char* from;    // YYYY-MM-DD
  const char* to;
  bool withDatabase;
};

class ReportDownloadTest : public ::testing::TestWithParam<DownloadCase> {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "kvz_web_download_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }

  // The two days of December 2012 that kvz-report's own golden files describe: their log, and
  // the kvz.db the monitor's store writes for it.
  void SetUp() override {
    std::filesystem::copy_file(KVZ_REPORT_DATA "/evidence.log", folder_.file("kvz.log"));
    if (GetParam().withDatabase) {
      QProcess make;
      make.start(QStringLiteral(KVZ_MAKE_EVIDENCE_DATABASE),
                 {QString::fromStdString(folder_.file("kvz.db"))});
      ASSERT_TRUE(make.waitForFinished(30'000));
      ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
  }

  // The page's answer to its download link.
  QByteArray pageFile() {
    const DownloadCase& c = GetParam();
    LiveState live(0);
    PageRoutes::Sources sources;
    sources.target = kTarget;
    sources.logPath = std::filesystem::absolute(folder_.file("kvz.log")).string();
    sources.databasePath = std::filesystem::absolute(folder_.file("kvz.db")).string();
    sources.live = &live;
    sources.metricsText = [] { return std::string(); };
    sources.nowMs = [] { return std::int64_t(0); };
    const PageRoutes routes(std::move(sources));
    HttpRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/api/report.") + QLatin1String(c.format);
    request.query = QByteArray("from=") + c.from + "&to=" + c.to;
    const HttpResponse response = routes.answer(request);
    EXPECT_EQ(response.status, 200) << response.body.toStdString();
    // The download is sent from its file, which outlives its folder.
    EXPECT_TRUE(response.body.isEmpty());
    if (!response.bodyFile) {
      ADD_FAILURE() << "no file to send";
      return {};
    }
    QByteArray body(response.bodyFile->size(), '\0');
    EXPECT_EQ(::pread(response.bodyFile->descriptor(), body.data(), std::size_t(body.size()), 0),
              ssize_t(body.size()));
    return body;
  }

  // kvz-report's file for the same days, written in the log's folder.
  QByteArray reportFile() {
    const DownloadCase& c = GetParam();
    const QString written = QStringLiteral("kvz-report.") + QLatin1String(c.format);
    QProcess report;
    report.setWorkingDirectory(QString::fromStdString(folder_.path().string()));
    report.start(QStringLiteral(KVZ_REPORT_PROGRAM),
                 {QStringLiteral("--from"), QLatin1String(c.from), QStringLiteral("--to"),
                  QLatin1String(c.to), QStringLiteral("--") + QLatin1String(c.format), written,
                  QStringLiteral("--target"), kTarget});
    EXPECT_TRUE(report.waitForFinished(30'000));
    EXPECT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
    return QByteArray::fromStdString(testing::readBytes(folder_.path() / written.toStdString()));
  }

  testing::TempDir folder_;
};

TEST_P(ReportDownloadTest, IsKvzReportsFileByteForByte) {
  const QByteArray expected = reportFile();
  ASSERT_FALSE(expected.isEmpty());
  const QByteArray page = pageFile();
  EXPECT_EQ(page.toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportDownloadTest,
    ::testing::Values(DownloadCase{"JsonBothDays", "json", "2012-12-14", "2012-12-15", true},
                      DownloadCase{"JsonSecondDay", "json", "2012-12-15", "2012-12-15", true},
                      DownloadCase{"JsonWithoutDatabase", "json", "2012-12-14", "2012-12-15",
                                   false},
                      DownloadCase{"JsonDayWithoutLines", "json", "2012-12-20", "2012-12-20", true},
                      DownloadCase{"CsvBothDays", "csv", "2012-12-14", "2012-12-15", true},
                      DownloadCase{"CsvWithoutDatabase", "csv", "2012-12-14", "2012-12-15", false}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kvz::web
