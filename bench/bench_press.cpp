// SPDX-License-Identifier: MIT

// Press cost: one press of the start action in the real window against a loopback
// server, beside a bare libcurl GET of the same reply from the same server; and the
// splitting of the lines alone, without the window.

#include "CurlExchange.h"
#include "CurlSetup.h"
#include "FieldLines.h"
#include "HttpTestServer.h"
#include "HttpTransport.h"
#include "MedianReporter.h"
#include "ServiceSettings.h"
#include "TButton.h"
#include "TMemo.h"
#include "TRESTClient.h"
#include "TRESTRequest.h"
#include "TRESTResponse.h"
#include "Unit1.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

HttpTestServer *server = nullptr;
TForm1 *form = nullptr;
QByteArray replyBytes;
QByteArray replyBody;
QByteArray requestUrl;

// The headers the real service sends with a current-weather reply.
QByteArray makeReply(const QByteArray &body)
{
    return HttpTestServer::reply(200, "OK", body,
                                 {"Server: openresty", "Date: Mon, 06 Nov 2023 10:00:00 GMT",
                                  "Content-Type: application/json; charset=utf-8", "Connection: keep-alive",
                                  "X-Cache-Key: /data/2.5/weather?lat=40.42&lon=-3.7", "Access-Control-Allow-Origin: *",
                                  "Access-Control-Allow-Credentials: true", "Access-Control-Allow-Methods: GET, POST"});
}

size_t appendToString(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// The least a program can do to fetch the reply: one easy handle, one GET, a buffer.
std::string bareGet()
{
    std::string body;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(easy.get(), CURLOPT_URL, requestUrl.constData());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &appendToString);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(easy.get()) != CURLE_OK)
        body.clear();
    return body;
}

// Between iterations, untimed: a fresh results area, and the paint and layout work the
// press posted gets done, as the event loop would do it after the press.
void settle()
{
    form->Memo1->clear();
    QCoreApplication::processEvents();
}

void BareGet(benchmark::State &state)
{
    for (auto _ : state) {
        server->enqueue(replyBytes);
        const std::string body = bareGet();
        if (body.size() != size_t(replyBody.size())) {
            state.SkipWithError("bare GET did not get the reply");
            break;
        }
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}

void Press(benchmark::State &state)
{
    for (auto _ : state) {
        server->enqueue(replyBytes);
        try {
            form->Button1Click(form->Button1);
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
            break;
        }
        state.PauseTiming();
        if (form->Memo1->Lines().size() < 4) {
            state.SkipWithError("the press appended no lines");
            break;
        }
        settle();
        state.ResumeTiming();
    }
}

// The press in its three parts, to show where its time goes.

// The request alone: transfer, decoding and storing, with nobody listening.
void PartRequest(benchmark::State &state)
{
    TRESTClient client;
    const ServiceSettings settings = ServiceSettings::Load();
    client.SetBaseURL(settings.RequestAddress());
    client.SetSecret(ServiceSettings::KeyParameter(), settings.APIKey());
    TRESTResponse response;
    TRESTRequest request;
    request.SetClient(&client);
    request.SetResponse(&response);
    for (auto _ : state) {
        server->enqueue(replyBytes);
        try {
            request.Execute();
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
            break;
        }
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    if (response.RawBytes() != replyBody)
        state.SkipWithError("the request did not get the reply");
}

// Storing the reply in the window's response: the table rebuilt, the fields bound.
void PartRebuild(benchmark::State &state)
{
    TRESTResponse::Values values;
    values.StatusCode = form->RESTResponse1->StatusCode();
    values.StatusText = form->RESTResponse1->StatusText();
    values.ContentType = form->RESTResponse1->ContentType();
    values.Content = form->RESTResponse1->Content();
    values.RawBytes = form->RESTResponse1->RawBytes();
    values.FullRequestURI = form->RESTResponse1->FullRequestURI();
    values.Headers = form->RESTResponse1->Headers();
    for (auto _ : state) {
        form->RESTResponse1->Store(values);
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    if (form->Edit2->text().isEmpty())
        state.SkipWithError("the fields are empty");
}

// The two field texts flattened into the results area.
void PartFlatten(benchmark::State &state)
{
    for (auto _ : state) {
        form->GetData(form->Edit1->text());
        form->GetData(form->Edit2->text());
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}

// The two field texts split into lines, nothing appended: the part of the lines that is
// tiempo's own, without the results area's text layout.
void PartSplit(benchmark::State &state)
{
    const QString weather = form->Edit1->text();
    const QString main = form->Edit2->text();
    qsizetype lines = 0;
    for (auto _ : state) {
        const QStringList weatherLines = FieldLines::Split(weather);
        const QStringList mainLines = FieldLines::Split(main);
        benchmark::DoNotOptimize(weatherLines.constData());
        benchmark::DoNotOptimize(mainLines.constData());
        lines = weatherLines.size() + mainLines.size();
    }
    if (lines < 4)
        state.SkipWithError("the texts gave no lines");
}

} // namespace

BENCHMARK(BareGet)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Press)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PartRequest)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PartRebuild)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PartFlatten)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PartSplit)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char *argv[])
{
    // the user's own settings are never read; the form goes to the loopback server
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());

    QFile sample(QStringLiteral(TIEMPO_BENCH_DATA "/weather_madrid.json"));
    if (!sample.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_press: cannot read %s\n", qPrintable(sample.fileName()));
        return 1;
    }
    replyBody = sample.readAll();
    replyBytes = makeReply(replyBody);

    HttpTestServer loopback;
    if (!loopback.start()) {
        std::fprintf(stderr, "bench_press: cannot listen on 127.0.0.1\n");
        return 1;
    }
    server = &loopback;
    qputenv("TIEMPO_BASE_URL", loopback.url().toUtf8());
    qputenv("TIEMPO_API_KEY", "k3y");
    requestUrl = loopback.url(QStringLiteral("/data/2.5/weather?lat=40.4167&lon=-3.70325&APPID=k3y")).toUtf8();

    const CurlSetup http;
    if (!http.IsReady()) {
        std::fprintf(stderr, "bench_press: %s\n", qPrintable(http.Failure()));
        return 1;
    }
    // linked in: the press measured is the exchange's, not the module's first loading
    HttpTransport::Use(&CurlExchange::Instance());
    QApplication app(argc, argv);
    TForm1 window(ServiceSettings::Load());
    form = &window;
    window.show();
    const auto exposeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(window.windowHandle() && window.windowHandle()->isExposed())
           && std::chrono::steady_clock::now() < exposeDeadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // both paths must really fetch the reply before they are timed
    loopback.enqueue(replyBytes);
    try {
        window.Button1Click(window.Button1);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_press: the warm-up press failed: %s\n", error.what());
        return 1;
    }
    const QStringList lines = window.Memo1->Lines();
    loopback.enqueue(replyBytes);
    if (lines.size() < 4 || !lines.first().startsWith(QLatin1String("id=")) || bareGet() != replyBody.toStdString()) {
        std::fprintf(stderr, "bench_press: the warm-up press or GET did not get the reply\n");
        return 1;
    }
    settle();

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto get = reporter.Seconds("BareGet");
    const auto press = reporter.Seconds("Press");
    const auto getCpu = reporter.CpuSeconds("BareGet");
    const auto pressCpu = reporter.CpuSeconds("Press");
    if (get && press && getCpu && pressCpu) {
        std::printf("\npress %.1f us, bare GET %.1f us: press / bare GET = %.2f (goal <= 1.75)\n", *press * 1e6,
                    *get * 1e6, *press / *get);
        std::printf("CPU time of this thread: press %.1f us, bare GET %.1f us (x%.2f)\n", *pressCpu * 1e6,
                    *getCpu * 1e6, *pressCpu / *getCpu);
    }
    const char *const parts[] = {"PartRequest", "PartRebuild", "PartFlatten", "PartSplit"};
    const char *const partNames[] = {"request (transfer, decoding, storing)", "reply table and the two fields",
                                     "lines appended to the results area", "  of which the splitting alone"};
    const char *const partGoals[] = {" (goal <= 1.15)", "", "", ""};
    for (size_t i = 0; i < std::size(parts); ++i) {
        const auto real = reporter.Seconds(parts[i]);
        const auto cpu = reporter.CpuSeconds(parts[i]);
        if (real && cpu && get)
            std::printf("  %-40s %7.1f us (%.2f x bare GET%s), CPU %6.1f us\n", partNames[i], *real * 1e6, *real / *get,
                        partGoals[i], *cpu * 1e6);
    }
    form = nullptr;
    server = nullptr;
    return 0;
}
