// Reading MusicBrainz answers: a full search answer (100 hits) and a release
// of 2 media with 20 tracks, each with an artist credit and unknown keys.

#include <benchmark/benchmark.h>

#include <string>

#include "vz-musicbrainz/catalogue.h"

namespace {

std::string search_answer(int hits) {
    std::string body =
        R"({"created":"2026-12-17T18:20:11.412Z","count":100,"offset":0,"releases":[)";
    for (int i = 0; i < hits; ++i) {
        if (i) body += ",";
        body +=
            R"({"id":"3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3a)" + std::to_string(10 + i % 90) +
            R"(","score":)" + std::to_string(100 - i % 50) +
            R"(,"status-id":"4e304316-386d-3409-af2e-78857eec5cfe","count":1,"title":"Blue Hours","status":"Official",)"
            R"("text-representation":{"language":"eng","script":"Latn"},)"
            R"("artist-credit":[{"name":"The Lanterns","joinphrase":" & ","artist":{"id":"a1b2c3d4-0000-4000-8000-000000000001","name":"The Lanterns","sort-name":"Lanterns, The","aliases":[{"sort-name":"Lanterns","name":"Lanterns","locale":null,"type":"Search hint","primary":null}]}},{"name":"Mira Holt","artist":{"id":"a1b2c3d4-0000-4000-8000-000000000002","name":"Mira Holtzmann"}}],)"
            R"("release-group":{"id":"0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d","primary-type":"Album","secondary-types":["Live"]},)"
            R"("date":"1998-03-02","country":"GB","barcode":"724385482723",)"
            R"("label-info":[{"catalog-number":"CDLAN 7","label":{"id":"f0000000-0000-4000-8000-000000000001","name":"Harbour Records"}}],)"
            R"("track-count":11,"media":[{"format":"CD","disc-count":2,"track-count":11}],"tags":[{"count":1,"name":"dream pop"}]})";
    }
    return body + "]}";
}

std::string release_answer() {
    std::string body =
        R"({"id":"3f0a2b1c-5d4e-4c6b-9a8f-7e6d5c4b3a21","title":"Blue Hours","status":"Official","date":"1998-03-02","country":"GB",)"
        R"("artist-credit":[{"name":"The Lanterns","joinphrase":"","artist":{"id":"a1","name":"The Lanterns"}}],)"
        R"("release-group":{"id":"0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d","title":"Blue Hours","primary-type":"Album","secondary-types":[],"first-release-date":"1998-03-02"},)"
        R"("cover-art-archive":{"artwork":true,"count":3,"front":true,"back":true},"media":[)";
    for (int m = 1; m <= 2; ++m) {
        if (m > 1) body += ",";
        body += R"({"position":)" + std::to_string(m) +
                R"(,"title":"","format":"CD","track-count":10,"tracks":[)";
        for (int t = 1; t <= 10; ++t) {
            if (t > 1) body += ",";
            body +=
                R"({"id":"c0000000-0000-4000-8000-0000000000)" + std::to_string(10 + t) +
                R"(","position":)" + std::to_string(t) + R"(,"number":")" + std::to_string(t) +
                R"(","title":"Harbour Lights","length":241306,)"
                R"("artist-credit":[{"name":"The Lanterns","joinphrase":"","artist":{"id":"a1","name":"The Lanterns"}}],)"
                R"("recording":{"id":"d0000000-0000-4000-8000-000000000001","title":"Harbour Lights","length":241306,"video":false}})";
        }
        body += "]}";
    }
    return body + "]}";
}

void BM_ReadSearchHits(benchmark::State& state) {
    const std::string body = search_answer(100);
    for (auto _ : state) {
        auto hits = vz::musicbrainz::read_hits(body);
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadSearchHits);

void BM_ReadRelease(benchmark::State& state) {
    const std::string body = release_answer();
    for (auto _ : state) {
        auto release = vz::musicbrainz::read_release(body);
        benchmark::DoNotOptimize(release);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadRelease);

void BM_CreditedNames(benchmark::State& state) {
    const std::string body = release_answer();
    for (auto _ : state) {
        auto names = vz::musicbrainz::read_credited_names(body);
        benchmark::DoNotOptimize(names);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_CreditedNames);

}  // namespace

BENCHMARK_MAIN();
