// Live writing's own work, without the model and without real time: a 60,000-character piece
// with three chart markers through the writing lane, the marker splitter and the typing engine
// (sim desktop, manual scheduler: the typist's pauses cost nothing), each kind of figure drawn,
// and an encyclopedia photo (3000x2000 JPEG) scaled to a 1400-wide PNG.

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/documents/doc_composer.h"
#include "app/documents/doc_figure_inserter.h"
#include "app/documents/doc_writing_lane.h"
#include "app/documents/figure_fetcher.h"
#include "app/documents/figure_renderer.h"
#include "app/llm/llm_completion_service.h"
#include "app/llm/managed_session_tokens.h"
#include "app/net/http_client.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "core/documents/figure_marker.h"
#include "core/documents/write_in_doc_request.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_input_events.h"
#include "platform/sim/sim_on_device_model.h"
#include "platform/sim/sim_workspace.h"

namespace {

using namespace kestro;

// The application is built on the first call and shared by every benchmark that asks for it, since
// Qt allows one instance per process. The argument variables are static because Qt keeps
// references to them for as long as the application lives.
QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "live_writing_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform variable must be set before this constructor runs, as Qt picks its platform
  // plugin here. A value already in the environment wins, because the call above does not
  // overwrite.
  static QGuiApplication app(argc, argv);
  return app;
}

class NoSession final : public ManagedSessionTokens {
 public:
  std::optional<std::string> bearerAccessToken() override { return std::nullopt; }
  QCoro::Task<SessionStoreResult> forceRefresh(std::string) override {
    co_return SessionStoreResult(std::optional<ManagedSession>());
  }
};

// Reports success without suspending, so finding and clicking into a document adds nothing to the
// measured time.
class CaretInPlace final : public DocFocus {
 public:
  QCoro::Task<Result> ensureCaretInDocument(CancellationToken) override {
    Result placed = Placement{"Chromium", false, true};
    co_return placed;
  }
};

// 60,000 characters of prose in paragraphs, a chart marker after each fifth of it.
std::string sixtyThousandCharacters() {
  // The sentence is 78 characters, so a paragraph is 6 * 78 + 2 = 470 and 25 paragraphs come to
  // 11,750, close to a fifth of the piece.
  const std::string sentence = "The tide comes in over the flats and goes out again, twice in each lunar day. ";
  std::string piece;
  int paragraph = 0;
  while (piece.size() < 60000) {
    for (int s = 0; s < 6; ++s) piece += sentence;
    piece += "\n\n";
    // The bound of 75 keeps the markers to three, after paragraphs 25, 50 and 75. Without it
    // paragraphs 100 and 125 would add two more and the lane's "3 of 3" check would fail.
    if (++paragraph % 25 == 0 && paragraph <= 75)
      piece += "[[FIGURE: kind=bar; title=Range " + std::to_string(paragraph) +
               "; labels=Mon,Tue,Wed,Thu; values=2.1,3.4,4.2,3.0; caption=Tidal range]]\n";
  }
  // Cuts the last paragraph to the exact length. The third marker ends near character 35,600, so
  // the cut cannot split one, and the text is plain ASCII, so it cannot split a character either.
  piece.resize(60000);
  return piece;
}

// The whole lane on the sim desktop: the draft is already composed (the replay path), so only
// the lane, the splitter, the engine and the figure inserter work.
struct LaneDesk {
  // The accessibility tree and the workspace must agree on process 42, which ties the active app
  // to the focused text area built here.
  LaneDesk() : defaults(folder.filePath("defaults.json").toStdString()) {
    app = ax.addApplication(42);
    auto window = app->add(platform::SimAXNode::make("AXWindow", "Doc"));
    auto field = window->add(platform::SimAXNode::make("AXTextArea"));
    field->value = std::string();
    app->focusedWindow = window;
    app->focusedElement = field;
    workspace.activate(platform::SimWorkspace::app("/usr/bin/chromium", "Chromium", 42));
  }

  // Members are built in this order and destroyed in reverse. The folder comes first because the
  // stores below take paths inside it, and it is removed only after they are gone.
  QTemporaryDir folder;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  UserDefaults defaults;
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  AppSettings settings{defaults, keychain, clock};
  HttpClient http;
  NoSession session;
  platform::SimOnDeviceModel onDevice;
  LLMCompletionService llm{{settings, keychain, http, session, onDevice, scheduler, clock}};
  SpendLedgerStore spend{folder.filePath("spend-ledger.json").toStdString(), clock};
  platform::SimAccessibility ax;
  platform::SimWorkspace workspace;
  platform::SimInputEvents input;
  platform::SimClipboard clipboard;
  std::shared_ptr<platform::SimAXNode> app;
  // The callback returns 0.5 on each call, so what the engine takes from it does not vary between
  // runs.
  HumanTypingEngine engine{{input, ax, workspace, scheduler, [] { return 0.5; }, 1}};
  CaretInPlace caret;
  DocComposer composer{{llm, settings, spend, clock}};
  // The base address is on this machine, so no lookup can reach the public service. The piece asks
  // only for bar charts.
  FigureFetcher fetcher{http, QUrl("http://127.0.0.1:9/w/api.php")};
  DocFigureInserter figures{{engine, clipboard, fetcher, scheduler}};
  DocWritingLane lane{{workspace, engine, caret, composer, figures, scheduler, clock,
                       [](double) -> QCoro::Task<std::optional<std::string>> {
                         co_return std::optional<std::string>("https://docs.google.com/document/d/b/edit");
                       },
                       {}, {}, {}, {}}};
};

// The arguments are taken by value so that the coroutine frame owns them across suspensions. The
// lane and the output slot are only referred to, and must outlive the run. A filled slot is the
// caller's sign that the lane has finished.
QCoro::Task<void> runLane(DocWritingLane& lane, std::map<std::string, std::string> arguments,
                          std::optional<ToolExecutionResult>* out) {
  ToolCall call("b1", "write_in_doc", std::move(arguments), {}, std::nullopt);
  *out = co_await lane.run(std::move(call));
}

void BM_LaneTypesSixtyThousandCharactersWithThreeCharts(benchmark::State& state) {
  application();
  LaneDesk desk;
  const std::map<std::string, std::string> arguments{{"brief", "an essay on tides"}, {"figures", "yes"}};
  // The piece is stored under a request parsed from the same arguments that each run passes to the
  // lane, so the two must stay in step for the replay to be found.
  desk.composer.remember(sixtyThousandCharacters(), "claude", *WriteInDocRequest::parse(arguments, std::nullopt));
  std::int64_t typed = 0;
  for (auto _ : state) {
    std::optional<ToolExecutionResult> result;
    // The coroutine runs to its first suspension here. The loop below then moves the manual
    // scheduler on in steps of 60 until the result is filled.
    QCoro::Task<void> running = runLane(desk.lane, arguments, &result);
    while (!result) desk.scheduler.advance(60);
    state.PauseTiming();
    // A run that left out a chart would look faster than it is, so all three must be reported as
    // inserted.
    if (!result->success || result->humanMessage.find("figures: 3 inserted of 3 planned") == std::string::npos)
      state.SkipWithError(result->humanMessage.c_str());
    // The event log is counted and then emptied outside the timed part, so the counter shows one
    // run's events, not a growing total.
    typed = static_cast<std::int64_t>(desk.input.events().size());
    desk.input.clear();
    state.ResumeTiming();
  }
  state.counters["input_events"] = static_cast<double>(typed);
}
BENCHMARK(BM_LaneTypesSixtyThousandCharactersWithThreeCharts)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_FigureRendered(benchmark::State& state) {
  application();
  FigureMarker figure;
  // The benchmark argument is the enumerator's number, and it selects which fields are filled
  // below.
  figure.kind = static_cast<FigureMarker::Kind>(state.range(0));
  figure.title = "Tidal range through the year";
  figure.caption = "Figure 1";
  switch (figure.kind) {
    case FigureMarker::Kind::bar:
    case FigureMarker::Kind::line:
      figure.labels = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      figure.values = {3.1, 3.4, 4.2, 4.0, 3.6, 3.2, 3.0, 3.3, 4.1, 4.3, 3.7, 3.2};
      figure.unit = "m";
      break;
    // Labels and events pair up by position, six of each: 1687 goes with Newton.
    case FigureMarker::Kind::timeline:
      figure.labels = {"1687", "1776", "1833", "1867", "1921", "1967"};
      figure.events = {"Newton explains tides", "Laplace's equations", "First tide tables", "Tide-predicting machine",
                       "Harmonic analysis", "Satellite altimetry"};
      break;
    case FigureMarker::Kind::flow:
      figure.steps = {"Moon pulls", "Water bulges", "Earth turns", "Coast floods", "Water ebbs", "Flats dry",
                      "Cycle repeats"};
      break;
    // Keeps the switch complete; no registered argument selects it.
    case FigureMarker::Kind::photo:
      break;
  }
  for (auto _ : state) {
    std::optional<QByteArray> png = FigureRenderer::render(figure);
    if (!png) state.SkipWithError("nothing drawn");
    benchmark::DoNotOptimize(png);
  }
  // Names the kind in the results, where the argument alone would show as a number.
  state.SetLabel(std::string(rawValue(figure.kind)));
}
BENCHMARK(BM_FigureRendered)
    ->Arg(int(FigureMarker::Kind::bar))
    ->Arg(int(FigureMarker::Kind::line))
    ->Arg(int(FigureMarker::Kind::timeline))
    ->Arg(int(FigureMarker::Kind::flow))
    ->Unit(benchmark::kMillisecond);

// The JPEG is encoded once before timing, so an iteration covers decoding, scaling and PNG
// encoding.
void BM_PhotoScaledToPng(benchmark::State& state) {
  application();
  // A photograph-like picture (gradients and detail, so the JPEG is not trivially small).
  QImage photo(3000, 2000, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
    // Red and green rise across and down the picture, and the blue term adds fine detail: x = 5, y
    // = 3 gives (5 ^ 3) * 7 = 42. The mask keeps it within a byte.
    for (int x = 0; x < photo.width(); ++x) line[x] = qRgb((x * 255) / 3000, (y * 255) / 2000, ((x ^ y) * 7) & 0xff);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "JPEG", 85);
  for (auto _ : state) {
    std::optional<QByteArray> png = FigureFetcher::pngResized(jpeg);
    if (!png) state.SkipWithError("not converted");
    benchmark::DoNotOptimize(png);
  }
  // This is the size of the JPEG input, not of the PNG produced.
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}
// Qt scales on worker threads: the whole process's CPU time is what the photo costs.
BENCHMARK(BM_PhotoScaledToPng)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
