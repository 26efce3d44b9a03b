// Micro-benchmarks of the workbook library's hot paths: the cell-text rules, the XML
// events, inflating a part, and a whole sheet read and written in memory; and the
// safety copies: one saved into a full history folder, and the folder listed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program/program.h"
#include "program/xls.h"
#include "records/history.h"
#include "rows.h"
#include "xlsx/workbook.h"
#include "xlsx/xml.h"
#include "xlsx/zip.h"

namespace {

// "A" and the row number, appended (g++ 12 warns falsely about "A" + ...).
std::string cellA(size_t row) {
    std::string cell = "A";
    cell += std::to_string(row);
    return cell;
}

xlsx::Writer sheetOf(long n) {
    xlsx::Writer w;
    auto rows = bench::programRows(n);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!w.writeRow("Sheet1", cellA(i + 1), rows[i])) std::abort();
    }
    return w;
}

// The rules every cell's text passes through: a stored value, then format 0 (the
// default), and a two-decimal format for comparison.
void BM_CellText(benchmark::State& st) {
    const std::string values[] = {"42", "100", "0.30000000000000004", "Pause", "1234.5"};
    int fmt = static_cast<int>(st.range(0));
    for (auto _ : st) {
        for (const auto& v : values) {
            auto t = xlsx::applyFormat(xlsx::roundStored(v), fmt, "", false);
            benchmark::DoNotOptimize(t);
        }
    }
    st.SetItemsProcessed(st.iterations() * 5);
}
BENCHMARK(BM_CellText)->Arg(0)->Arg(2);

void BM_UnescapeText(benchmark::State& st) {
    const std::string plain = "Mix time, sec";
    for (auto _ : st) {
        auto t = xlsx::unescapeText(plain);
        benchmark::DoNotOptimize(t);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_UnescapeText);

struct Null : xlsx::XmlHandler {
    size_t n = 0;
    bool start(std::string_view, std::string_view, std::span<const xlsx::XmlAttr> a) override {
        n += a.size();
        return true;
    }
    bool text(std::string_view s) override {
        n += s.size();
        return true;
    }
    bool end(std::string_view, std::string_view) override { return true; }
};

// XML events of a sheet part of 10,000 program rows, fed in 64 KiB pieces.
void BM_XmlEvents(benchmark::State& st) {
    std::string xml = sheetOf(10000).sheetXml();
    for (auto _ : st) {
        Null h;
        xlsx::XmlParser p(h);
        for (size_t at = 0; at < xml.size(); at += 65536) {
            if (!p.feed(std::string_view(xml).substr(at, 65536))) std::abort();
        }
        if (!p.finish()) std::abort();
        benchmark::DoNotOptimize(h.n);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_XmlEvents)->Unit(benchmark::kMillisecond);

// Inflating the sheet part of 10,000 rows, CRC included.
void BM_Inflate(benchmark::State& st) {
    auto zip = xlsx::ZipReader::open(sheetOf(10000).package().value());
    if (!zip) std::abort();
    const xlsx::ZipEntry* e = zip->find("xl/worksheets/sheet1.xml");
    for (auto _ : st) {
        size_t n = 0;
        if (!zip->read(*e, [&](std::string_view s) { return n += s.size(), true; })) std::abort();
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(e->size));
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

// A whole sheet of 10,000 rows read from an in-memory package: inflate, XML events,
// shared-string lookup, cell rules, rows.
void BM_ReadRows(benchmark::State& st) {
    std::string pkg = sheetOf(10000).package().value();
    for (auto _ : st) {
        auto wb = xlsx::Workbook::fromBytes(pkg);
        if (!wb) std::abort();
        auto rows = wb->rows("Sheet1");
        if (!rows) std::abort();
        benchmark::DoNotOptimize(rows->size());
    }
    st.SetItemsProcessed(st.iterations() * 10000);
}
BENCHMARK(BM_ReadRows)->Unit(benchmark::kMillisecond);

// 10,000 rows written into a package in memory: rows, shared strings, XML, deflate.
void BM_WritePackage(benchmark::State& st) {
    auto rows = bench::programRows(10000);
    for (auto _ : st) {
        xlsx::Writer w;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!w.writeRow("Sheet1", cellA(i + 1), rows[i])) std::abort();
        }
        auto p = w.package();
        if (!p) std::abort();
        benchmark::DoNotOptimize(p->size());
    }
    st.SetItemsProcessed(st.iterations() * 10000);
}
BENCHMARK(BM_WritePackage)->Unit(benchmark::kMillisecond);

// A folder of `n` safety copies of 999 programs each, removed with the object.
struct CopyFolder {
    std::string path;
    explicit CopyFolder(int n) {
        char tmpl[] = "/tmp/tu-bench-history.XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        path = tmpl;
        auto rows = bench::programRows(999);
        for (int i = 0; i < n; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/2026-12-01_%02d%02d%02d_ttyUSB0.xlsx", i / 3600,
                          i / 60 % 60, i % 60);
            if (!progs::writeXls(path + name, rows)) std::abort();
        }
    }
    ~CopyFolder() { std::filesystem::remove_all(path); }
};

// A safety copy of 999 programs saved into a full folder of 200 (the write with its
// fsync, then the oldest removed), as an upload makes it.
void BM_SafetyCopy(benchmark::State& st) {
    CopyFolder folder(200);
    std::vector<progs::DeviceProg> listing;
    for (const auto& r : bench::programRows(999)) {
        progs::ProgRow row;
        for (size_t i = 0; i < progs::ProgRow::kFields; ++i) row[i] = r[i];
        listing.push_back(progs::deviceForm(row));
    }
    int second = 0;
    progs::History h{folder.path, [&second] {
                         ++second;
                         return progs::LocalTime{
                             2026, 12, 15, second / 3600, second / 60 % 60, second % 60};
                     }};
    for (auto _ : st) {
        auto r =
            progs::keepSafetyCopy(h, "A50285BI", [&] { return progs::progsWorkbook(listing); });
        if (!r) std::abort();
    }
}
BENCHMARK(BM_SafetyCopy)->Unit(benchmark::kMillisecond);

// talven-cli history over a full folder: 200 copies of 999 programs, each read and
// counted.
void BM_HistoryCopies(benchmark::State& st) {
    CopyFolder folder(200);
    for (auto _ : st) {
        auto copies = progs::historyCopies(progs::History{folder.path});
        if (!copies || copies->size() != 200) std::abort();
    }
}
BENCHMARK(BM_HistoryCopies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
