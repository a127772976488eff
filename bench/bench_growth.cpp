// SPDX-License-Identifier: MIT

// Growth: rebuilding the reply table and compact printing, for replies from 1 KB to
// 10 MB and for 100 and 10 000 top-level members, beside RapidJSON's own parse of the
// same text; and the time of the parse with its printing and of the rebuild (one row,
// and a row per reply object) fitted to the reply's size from 64 KB to 16 MB.

#include "JSONValue.h"
#include "MedianReporter.h"
#include "TFDMemTable.h"
#include "TRESTResponse.h"
#include "TRESTResponseDataSetAdapter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// One text in both encodings, so that no benchmark has to convert inside its timed loop: RapidJSON
// reads utf8, JSONValue reads text. The size of utf8 is the byte count behind every rate, and
// members is the field count that Rebuild expects of the table.
struct Input {
    std::string name;
    QByteArray utf8;
    QString text;
    qsizetype members = 0; // top-level members
};

// A current-weather reply whose "weather" array holds as many conditions as it takes
// to reach targetBytes: strings with accents and escapes, integers and decimals.
QByteArray makeReply(qsizetype targetBytes)
{
    // These are JSON source, so the backslashes that survive the C++ literal are JSON escapes. The
    // accented word is split into two literals because a hex escape takes in every hex digit after
    // it, and the "c" that follows would be read as one.
    static const char *const descriptions[] = {"cielo claro",
                                               "nubes dispersas",
                                               "lluvia ligera",
                                               "tormenta el\xc3\xa9"
                                               "ctrica",
                                               "niebla \\\"densa\\\"",
                                               "nieve\\/aguanieve"};
    const QByteArray head = R"({"coord":{"lon":-3.7033,"lat":40.4167},"weather":[)";
    const QByteArray tail = R"(],"base":"stations","main":{"temp":291.150,"feels_like":290.21,"temp_min":289.82,)"
                            R"("temp_max":292.59,"pressure":1021,"humidity":40},"visibility":10000,)"
                            R"("wind":{"speed":3.6,"deg":240},"clouds":{"all":0},"dt":1699264800,)"
                            R"("sys":{"type":2,"id":2007545,"country":"ES","sunrise":1699253471,"sunset":1699290839},)"
                            R"("timezone":3600,"id":3117735,"name":"Madrid","cod":200})";
    QByteArray text = head;
    // The tail is counted in, so the finished text reaches targetBytes and passes it by less than
    // one element with its comma. The i == 0 test forces one element even for a target of 0, which
    // sizedInput uses to get the smallest reply.
    for (int i = 0; text.size() + tail.size() < targetBytes || i == 0; ++i) {
        if (i > 0)
            text += ',';
        // The values cycle with different periods, so neighbouring elements differ: i = 12 gives
        // id 812, icon "04d" and prob 0.12.
        text += R"({"id":)" + QByteArray::number(800 + i % 100) + R"(,"main":"Clear","description":")"
                + descriptions[i % 6] + R"(","icon":"0)" + QByteArray::number(1 + i % 9) + R"(d","prob":0.)"
                + QByteArray::number(i % 97) + '}';
    }
    return text + tail;
}

// One object with count members of every kind.
QByteArray makeWide(int count)
{
    QByteArray text = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += "\"member" + QByteArray::number(i) + "\":";
        switch (i % 5) {
        case 0: text += "\"valor " + QByteArray::number(i) + '"'; break;
        // A number with both a fraction and an exponent: i = 1 gives 1.25e1.
        case 1: text += QByteArray::number(i) + ".25e1"; break;
        case 2: text += R"({"a":1,"b":[true,null]})"; break;
        // Only i = 3, 8, 13... get here, odd and even by turns, so both literals occur.
        case 3: text += i % 2 ? "true" : "false"; break;
        case 4: text += "null"; break;
        }
    }
    return text + '}';
}

std::vector<Input> &inputs()
{
    // The vector must be complete before anyone takes an element's address: main registers
    // pointers to the elements, and a later push_back could reallocate and leave them dangling.
    static std::vector<Input> all;
    return all;
}

void addInput(const std::string &name, const QByteArray &utf8, qsizetype members)
{
    inputs().push_back({name, utf8, QString::fromUtf8(utf8), members});
}

void setBytes(benchmark::State &state, const Input &input)
{
    // Called after the timed loop, when iterations() holds the final count. The cast comes first
    // so that the product is computed in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * input.utf8.size());
    state.counters["bytes"] = double(input.utf8.size());
}

// The response with the adapter and the table attached, as in the window, and the
// values of a reply to store into it.
struct Pipeline {
    // Everything is wired and filled here, before the timed loop, so that a benchmark times Store
    // alone. The response and table are attached to the adapter before the first Store.
    explicit Pipeline(const Input &input)
    {
        table.setObjectName(QStringLiteral("FDMemTable1"));
        adapter.SetResponse(&response);
        adapter.SetDataset(&table);
        values.StatusCode = 200;
        values.StatusText = QStringLiteral("OK");
        values.ContentType = QStringLiteral("application/json");
        values.Content = input.text;
        values.RawBytes = input.utf8;
    }

    TRESTResponse response;
    TFDMemTable table;
    // Declared after the response and the table, so it is destroyed before them and never outlives
    // the objects it was given.
    TRESTResponseDataSetAdapter adapter;
    TRESTResponse::Values values;
};

// TRESTResponse::Store, which rebuilds the table.
void Rebuild(benchmark::State &state, const Input *input)
{
    // One pipeline serves all iterations, so every Store after the first one replaces a reply
    // already held.
    Pipeline p(*input);
    for (auto _ : state)
        p.response.Store(p.values);
    // Guards against timing a Store that built nothing: the table must hold one row with a field
    // per top-level member. An error set here makes MedianReporter drop the run, and the summary
    // shows a dash in its place.
    if (!p.table.Active() || p.table.FieldCount() != input->members || p.table.RecordCount() != 1)
        state.SkipWithError("the table does not hold the reply");
    setBytes(state, *input);
}

void CompactText(benchmark::State &state, const Input *input)
{
    // Parsed once outside the loop, so that only the printing is timed.
    const auto root = JSONValue::Parse(input->text);
    if (!root) {
        state.SkipWithError("not JSON");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(root->ToCompactText());
    setBytes(state, *input);
}

// Our own value tree alone, from the text as the response keeps it.
void Parse(benchmark::State &state, const Input *input)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONValue::Parse(input->text));
    setBytes(state, *input);
}

void RapidJSONSax(benchmark::State &state, const Input *input)
{
    for (auto _ : state) {
        // This handler accepts every event and keeps nothing, so the loop measures reading the
        // text without building a tree.
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        rapidjson::StringStream stream(input->utf8.constData());
        // With this flag numbers reach the handler as text, leaving their conversion to binary out
        // of the time. RapidJSONDocument uses the same flag, so the two stay comparable.
        if (reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, handler).IsError()) {
            state.SkipWithError("RapidJSON rejects the text");
            // SkipWithError does not leave a range-based loop by itself; without the break the
            // remaining iterations would still run.
            break;
        }
    }
    setBytes(state, *input);
}

void RapidJSONDocument(benchmark::State &state, const Input *input)
{
    for (auto _ : state) {
        // A new document each time, so its allocations and their release are part of the measured
        // time.
        rapidjson::Document document;
        document.Parse<rapidjson::kParseNumbersAsStringsFlag>(input->utf8.constData(), size_t(input->utf8.size()));
        if (document.HasParseError()) {
            state.SkipWithError("RapidJSON rejects the text");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    setBytes(state, *input);
}

// The growth families' inputs, made once per size; only the last one is kept, since
// the library runs one size after the other and the largest take some 50 MB each.
enum class Shape { OneRow, Rows };

// The reference points to a single static Input that the next call with another shape or size
// overwrites, so it must not be kept beyond the current benchmark run. The library may call a
// benchmark function several times for one size while it settles the iteration count, and those
// calls get the cached text. The statics have no lock, so the families must stay single-threaded.
const Input &sizedInput(Shape shape, qsizetype targetBytes)
{
    static Shape lastShape = Shape::OneRow;
    // No real target is negative, so the first call always builds its input.
    static qsizetype lastTarget = -1;
    static Input input;
    if (shape != lastShape || targetBytes != lastTarget) {
        QByteArray utf8;
        // The top-level members makeReply writes, from "coord" to "cod". For Shape::Rows the
        // variable is reset and counts the array's objects instead.
        qsizetype members = 13;
        if (shape == Shape::OneRow) {
            utf8 = makeReply(targetBytes);
        } else {
            // an array of whole replies of about 560 bytes each: a row each
            const QByteArray row = makeReply(0);
            utf8 = "[";
            members = 0;
            // Stops once another row would reach the target, so the array may end up to a row
            // short of it, but it holds at least one row. The true size therefore differs from
            // targetBytes.
            while (utf8.size() + row.size() < targetBytes || members == 0) {
                if (members++ > 0)
                    utf8 += ',';
                utf8 += row;
            }
            utf8 += ']';
        }
        input = {std::to_string(targetBytes), utf8, QString::fromUtf8(utf8), members};
        lastShape = shape;
        lastTarget = targetBytes;
    }
    return input;
}

void rebuildGrowth(benchmark::State &state, Shape shape)
{
    const Input &input = sizedInput(shape, qsizetype(state.range(0)));
    // In the Rows shape members is the number of objects in the array, each expected as one
    // record.
    const qsizetype rows = shape == Shape::Rows ? input.members : 1;
    Pipeline p(input);
    for (auto _ : state)
        p.response.Store(p.values);
    // Both shapes must give 13 fields, since each object of the array is a whole reply with the
    // same members; only the record count differs.
    if (!p.table.Active() || p.table.FieldCount() != 13 || p.table.RecordCount() != rows)
        state.SkipWithError("the table does not hold the reply");
    // N is the size actually built, not the range argument, so the fitted coefficient is a time
    // per byte of real text.
    state.SetComplexityN(input.utf8.size());
    setBytes(state, input);
}

void RebuildGrowth(benchmark::State &state)
{
    rebuildGrowth(state, Shape::OneRow);
}

void RebuildRowsGrowth(benchmark::State &state)
{
    rebuildGrowth(state, Shape::Rows);
}

// What tst_JSONValue::largeReplyRoundTrip does with 10 MB: the parse and the compact
// text of the whole tree.
void ParsePrintGrowth(benchmark::State &state)
{
    const Input &input = sizedInput(Shape::OneRow, qsizetype(state.range(0)));
    for (auto _ : state) {
        const auto root = JSONValue::Parse(input.text);
        if (!root) {
            state.SkipWithError("not JSON");
            break;
        }
        // The tree is released at the end of each iteration, so its destruction is timed along
        // with the parse and the printing.
        benchmark::DoNotOptimize(root->ToCompactText());
    }
    state.SetComplexityN(input.utf8.size());
    setBytes(state, input);
}

struct Family {
    const char *name;
    void (*run)(benchmark::State &);
};
// The names serve twice: main registers the benchmarks under them and printSummary looks the fits
// up by them.
const Family growthFamilies[] = {{"ParsePrintGrowth", ParsePrintGrowth},
                                 {"RebuildGrowth", RebuildGrowth},
                                 {"RebuildRowsGrowth", RebuildRowsGrowth}};

struct Kind {
    const char *name;
    void (*run)(benchmark::State &, const Input *);
};
// A name here, a slash and an input's name make both the registered benchmark name and the key
// given to CpuSeconds, such as "Parse/10MB". The summary also spells some of these names out, so a
// rename has to be made there too.
const Kind kinds[] = {{"Rebuild", Rebuild},
                      {"CompactText", CompactText},
                      {"Parse", Parse},
                      {"RapidJSONSax", RapidJSONSax},
                      {"RapidJSONDocument", RapidJSONDocument}};

void printSummary(const MedianReporter &reporter)
{
    std::printf("\nCPU nanoseconds per byte (and relative to the 1KB reply)\n%-10s %10s", "input", "bytes");
    for (const Kind &kind : kinds)
        std::printf(" %22s", kind.name);
    std::printf("\n");
    // Zero means no base yet. Each column takes its first measured input as the base, which is 1KB
    // in a full run because main adds it first.
    std::vector<double> base(std::size(kinds), 0);
    for (const Input &input : inputs()) {
        std::printf("%-10s %10lld", input.name.c_str(), static_cast<long long>(input.utf8.size()));
        for (size_t k = 0; k < std::size(kinds); ++k) {
            const auto seconds = reporter.CpuSeconds(std::string(kinds[k].name) + '/' + input.name);
            // Benchmarks that were filtered out or skipped have no time; the dash keeps the
            // columns aligned.
            if (!seconds) {
                std::printf(" %22s", "-");
                continue;
            }
            // For example, 2.048e-6 s for 1024 bytes is 2048 / 1024 = 2 ns per byte.
            const double perByte = *seconds * 1e9 / double(input.utf8.size());
            if (base[k] == 0)
                base[k] = perByte;
            std::printf(" %13.3f (x%5.2f)", perByte, perByte / base[k]);
        }
        std::printf("\n");
    }

    std::printf("\nrebuild / RapidJSON, CPU time (goal <= 3)\n%-10s %14s %19s %14s\n", "input", "vs SAX parse",
                "vs Document::Parse", "parse share");
    for (const Input &input : inputs()) {
        // A row needs all four times, so a filtered run leaves out the inputs that lack one of
        // them. With a rebuild of 30 ms, a SAX parse of 12 ms and a parse of 15 ms, the row shows
        // 2.50 and a parse share of 50%.
        const auto rebuild = reporter.CpuSeconds("Rebuild/" + input.name);
        const auto sax = reporter.CpuSeconds("RapidJSONSax/" + input.name);
        const auto document = reporter.CpuSeconds("RapidJSONDocument/" + input.name);
        const auto parse = reporter.CpuSeconds("Parse/" + input.name);
        if (rebuild && sax && document && parse)
            std::printf("%-10s %14.2f %19.2f %13.0f%%\n", input.name.c_str(), *rebuild / *sax, *rebuild / *document,
                        100 * *parse / *rebuild);
    }

    std::printf("\nCPU time fitted to N, the reply's bytes, from 64 KB to 16 MB (Google Benchmark's BigO and RMS)\n"
                "%-18s %10s %22s %8s\n",
                "family", "fit", "coefficient (ns/byte)", "RMS");
    for (const Family &family : growthFamilies) {
        const auto fit = reporter.CpuFit(family.name);
        if (!fit)
            continue;
        const char *const shape = fit->complexity == benchmark::oN ? "N" : "other than N";
        // The coefficient is in seconds per byte and the RMS is a fraction: 2e-9 prints as 2.000
        // and 0.05 as 5.0%.
        std::printf("%-18s %10s %22.3f %7.1f%%\n", family.name, shape, fit->coefficientSeconds * 1e9, fit->rms * 100);
    }

    // The divisors below repeat the member counts that main passes to makeWide, so they must
    // change together. As an example, 50 us for 100 members is 500 ns each and 6 ms for 10000 is
    // 600 ns each, printed as x1.20, where x1.00 would mean strictly linear growth.
    const auto narrow = reporter.CpuSeconds("Rebuild/wide100");
    const auto wide = reporter.CpuSeconds("Rebuild/wide10000");
    if (narrow && wide)
        std::printf("\nrebuild CPU time per member: %.1f ns at 100 members, %.1f ns at 10000 (x%.2f)\n",
                    *narrow * 1e9 / 100, *wide * 1e9 / 10000, (*wide / 10000) / (*narrow / 100));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // All inputs are added before the first registration below, which stores pointers into the
    // vector. The last argument must match the top-level members of the text, or Rebuild reports
    // an error.
    addInput("1KB", makeReply(1024), 13);
    addInput("100KB", makeReply(100 * 1024), 13);
    addInput("10MB", makeReply(10 * 1024 * 1024), 13);
    addInput("wide100", makeWide(100), 100);
    addInput("wide10000", makeWide(10000), 10000);

    for (const Kind &kind : kinds) {
        for (const Input &input : inputs()) {
            // Real time decides how many iterations are run; CPU time is still recorded, and the
            // summary uses that.
            benchmark::RegisterBenchmark((std::string(kind.name) + '/' + input.name).c_str(), kind.run, &input)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }

    // the library shows the fit's coefficient in nanoseconds whatever the unit here: per byte
    for (const Family &family : growthFamilies) {
        // Multiplying by 4 from 64 KB gives five sizes: 64 KB, 256 KB, 1 MB, 4 MB and 16 MB. The
        // library fits one line through all of them, so a filter that leaves out sizes changes the
        // fit.
        benchmark::RegisterBenchmark(family.name, family.run)
            ->RangeMultiplier(4)
            ->Range(64 << 10, 16 << 20)
            ->Complexity(benchmark::oN)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The medians and fits exist only once the runs have ended, so the summary has to come last.
    printSummary(reporter);
    return 0;
}
