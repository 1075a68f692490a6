/*
 * Turns argv into CliOptions with CLI11. Each option writes into a local or a CliOptions field.
 * After parsing, checks that CLI11 does not express run in order: the URL is present, the output
 * directory is not empty, --utf8 comes only with txt, the delay converts, the conversion name is
 * known and the chapter ranges parse. Help and version print to out and end with status 0. Every
 * usage problem goes through usageError, which writes to err with a short hint and sets the
 * UsageError status.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <limits>
#include <string_view>

namespace zanbo {
namespace {

// Printed as is for -h or --help, in place of CLI11's generated help.
constexpr std::string_view kHelp =
    R"(用法：zanbo-cli [选项] 书籍目录地址
Usage: zanbo-cli [options] BOOK_URL

下载一本小说：读取目录页，预载全部章节，把整本书写成一个文本文件，
以书名命名（GBK 编码，CR LF 换行），或写成一本 EPUB 电子书。
Downloads one novel: reads its index page, fetches every chapter and writes
the whole book as one text file named after its title (GBK, CR LF line ends),
or as an EPUB book.

已下载过的章节会留存 30 天；再次下载同一本书时只向站点请求目录页和新章节，
结束时报告“本次从站点下载 N 章，沿用已存 M 章”。
Chapters downloaded before are kept for 30 days: downloading the same book
again asks the site only for the index page and the new chapters, and the
closing summary says how many came from the site and how many were kept.

选项 / Options:
  -o, --output-dir DIR  书籍文件写入的目录（默认：当前目录）
                        directory for the book file (default: the current one)
      --retries N       首遍之后，对仍无内容的章节最多再下载 N 遍（默认：2）
                        up to N more passes over chapters still empty (default: 2)
                        每遍重试前先等待：2 秒，之后每遍加倍，最多 60 秒
                        each pass first waits 2 s, doubling, at most 60 s
      --delay SECONDS   一次响应结束后至少等待这么久再发下一个请求（可带小数，默认：0）
                        least time between a response and the next request
                        (decimal, default: 0)
      --format FORMAT   书籍文件格式：txt（文本文件，默认）或 epub（书名.epub）
                        book file format: txt (text file, default) or epub
      --utf8            以 UTF-8 而非 GBK 写入文本文件
                        write the text file in UTF-8 instead of GBK
      --convert CONFIG  以 OpenCC 转换书名、作者、章节标题和正文的简繁字形：
                        s2t、s2tw、s2twp、s2hk（简转繁，台湾、台湾含用词、香港），
                        t2s、tw2s、hk2s（繁转简）
                        convert the book's words between Simplified and
                        Traditional characters with OpenCC: s2t, s2tw, s2twp,
                        s2hk, t2s, tw2s, hk2s
      --chapters RANGES 只下载并写入目录中这些位置的章节（从 1 起），如 1-100、
                        250-、7 或 1-10,20-30；超出目录的部分略去并说明
                        fetch and write only the chapters at these positions
                        of the list (from 1), such as 1-100, 250-, 7 or
                        1-10,20-30; what lies beyond the list is left out
      --refresh         向站点重新请求每一章，包括以前下载后留存的章节
                        （留存副本带校验信息时按条件请求）
                        ask the site again for every chapter, even those kept
                        from an earlier download (conditionally where possible)
  -q, --quiet           只报告错误和内容为空的章节
                        report only errors and empty chapters
      --version         显示版本后退出 / print the version and exit
  -h, --help            显示本帮助后退出 / print this help and exit

书架 / Bookshelf（详见 zanbo-cli SUBCOMMAND --help 与 man zanbo-cli）:
  zanbo-cli add [-o DIR] [--format FORMAT] [--utf8] BOOK_URL...|-
                        加入书架并立即下载 / shelve books and download them
  zanbo-cli update [--check] [--refresh] [BOOK...]
                        只下载新章节 / fetch only the new chapters
  zanbo-cli list [--json]
                        列出书架 / list the shelf
  zanbo-cli remove BOOK...
                        移出书架，书籍文件保留 / unshelve, keeping the files

站点回答 429 或 503 并带 Retry-After 时，下一个请求等到那时再发（最多 60 秒）。
When the site answers 429 or 503 with Retry-After, the next request waits until
then (at most 60 s).

退出状态 / Exit status:
  0    每章都有内容 / every chapter has text
  1    已写入，但有章节内容为空 / written, but some chapters are empty
  2    用法错误，或缺少 --convert 所需的 OpenCC 数据
       usage error, or the OpenCC data --convert needs is missing
  3    目录页没有章节，未写入 / the index gave no chapters, nothing written
  4    无法写入书籍文件 / the book file could not be written
  130  被 Ctrl+C 中断，未写入 / interrupted by Ctrl+C, nothing written
)";

// The short hint written after every usage error.
constexpr std::string_view kUsageHint =
    "用法 Usage: zanbo-cli [选项 options] BOOK_URL\n"
    "详见 See: zanbo-cli --help\n";

// Returns a CommandLine with only the usage-error status set, so the caller starts no download.
CommandLine usageError(std::ostream& err, std::string_view what) {
    explainUsageError(err, what, kUsageHint);
    return {.exitStatus = UsageError};
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err) {
    CliOptions options;
    std::string outputDirectory;
    std::string format = "txt";
    CLI::App app("zanbo-cli", "zanbo-cli");
    // Both flags make parse throw CallForHelp or CallForVersion, which are caught below.
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", "zanbo-cli " ZANBO_VERSION);
    app.add_option("-o,--output-dir", outputDirectory);
    // Negative counts are usage errors; the range stops at the int maximum.
    app.add_option("--retries", options.retries)
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    app.add_option("--format", format)->check(CLI::IsMember({"txt", "epub"}));
    double delaySeconds = 0;
    // The range check rejects negative delays and those above kLongestDelaySeconds before
    // delayOfSeconds sees the value.
    app.add_option("--delay", delaySeconds)->check(CLI::Range(0.0, kLongestDelaySeconds));
    app.add_flag("--utf8", options.utf8);
    app.add_flag("-q,--quiet", options.quiet);
    app.add_flag("--refresh", options.refresh);
    app.add_option("--convert", options.convert);
    std::string chapters;
    app.add_option("--chapters", chapters);
    // The positional book address; an empty one is caught after parsing.
    app.add_option("BOOK_URL", options.bookUrl);
    try {
        // Any ParseError, including unknown options and failed checks, becomes a usage error
        // carrying CLI11's own message.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << kHelp << std::flush;
        return {.exitStatus = 0};
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n' << std::flush;
        return {.exitStatus = 0};
    } catch (const CLI::ParseError& error) {
        return usageError(err, error.what());
    }
    if (options.bookUrl.empty()) {
        return usageError(err, "缺少书籍目录地址 / BOOK_URL is missing or empty");
    }
    // count tells an absent option, which keeps the default directory, apart from -o with an empty
    // value, which is refused.
    if (app.count("--output-dir") > 0) {
        if (outputDirectory.empty()) {
            return usageError(err, "输出目录为空 / --output-dir is empty");
        }
        options.outputDirectory = outputDirectory;
    }
    // EPUB has no encoding choice, so --utf8 with it is refused rather than ignored.
    if (format == "epub") {
        if (options.utf8) {
            return usageError(err, "--utf8 只用于文本文件 / --utf8 applies to the text file only");
        }
        options.format = CliOptions::BookFormat::Epub;
    }
    // A nothing from delayOfSeconds is reported as a usage error; from here on, the microsecond
    // value takes the place of the double.
    const std::optional<std::chrono::microseconds> delay = delayOfSeconds(delaySeconds);
    if (!delay) return usageError(err, "--delay 不是数字 / --delay is not a number");
    options.delay = *delay;
    // Only a given --convert is checked; when the option is not given, the empty name means no
    // conversion.
    if (app.count("--convert") > 0) {
        if (const std::string error = conversionNameError(options.convert); !error.empty()) {
            return usageError(err, error);
        }
    }
    // The range text is parsed here, so a bad --chapters stops before any fetch, with the parser's
    // message after the option name.
    if (app.count("--chapters") > 0) {
        ChapterRanges::Parsed parsed = ChapterRanges::parse(chapters);
        if (!parsed.ranges) return usageError(err, "--chapters: " + parsed.error);
        options.chapters = std::move(parsed.ranges);
    }
    return {.options = std::move(options)};
}

}  // namespace zanbo
