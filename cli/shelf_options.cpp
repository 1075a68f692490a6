/*
 * Turns the argv of a bookshelf subcommand into a ShelfCommand using CLI11, then checks the
 * combinations CLI11 cannot express. Each outcome is a ShelfCommandLine of one of three kinds: a
 * command with status 0; help printed, with status 0 and no command; or a usage error explained on
 * err, with status UsageError and no command. isShelfCommandLine decides beforehand whether argv
 * belongs to this parser, by looking only at argv[1]. add and update share their fetch options
 * through one lambda, so those flags stay identical.
 */
#include "cli/shelf_options.h"

#include <CLI/CLI.hpp>
#include <iterator>
#include <limits>
#include <string_view>

#include "cli/option_values.h"
#include "text/ascii.h"

namespace zanbo {
namespace {

// Only argv[1] is compared, so "zanbo-cli --quiet update" is not taken as a shelf command line.
constexpr std::string_view kSubcommands[] = {"add", "update", "list", "remove"};

constexpr std::string_view kUsageHint =
    "用法 Usage: zanbo-cli add|update|list|remove ...\n"
    "详见 See: zanbo-cli SUBCOMMAND --help, man zanbo-cli\n";

constexpr std::string_view kExitStatuses =
    "退出状态 Exit status:\n"
    "  0  完成 / done\n"
    "  1  有章节没有内容，或站点要求暂停 / chapters without text, or a site said stop\n"
    "  2  用法错误 / usage error\n"
    "  3  有目录页无法读取 / an index could not be read\n"
    "  4  无法写入 / a file or the shelf could not be written\n"
    "  5  另一个书架更新正在进行 / another run holds the shelf (see --wait)\n";

constexpr std::string_view kCheckExitStatuses =
    "--check: 0 没有新章节 / nothing new; 10 有新章节 / chapters to fetch; 3 有目录页无法读取 / "
    "an index could not be read\n";

// Every rejection after parsing goes through here and leaves command empty.
ShelfCommandLine usageError(std::ostream& err, std::string_view what) {
    explainUsageError(err, what, kUsageHint);
    return {.exitStatus = UsageError};
}

}  // namespace

// Trimming comes before the "#" test, so an indented comment is still skipped. Example: "a\n  #
// x\n\n b \n" gives {"a", "b"}.
std::vector<std::string> addressLines(std::string_view list) {
    std::vector<std::string> addresses;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        const std::string_view address = trimmed(list.substr(0, end));
        // With no newline left, the rest is the last line and substr(0, npos) already took all of
        // it; otherwise the line and its newline are dropped.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (address.empty() || address.front() == '#') continue;
        addresses.emplace_back(address);
    }
    return addresses;
}

bool isShelfCommandLine(int argc, const char* const* argv) {
    if (argc < 2) return false;
    const std::string_view first = argv[1];
    for (const std::string_view name : kSubcommands) {
        if (first == name) return true;
    }
    return false;
}

ShelfCommandLine parseShelfCommandLine(int argc, const char* const* argv, std::istream& in,
                                       std::ostream& out, std::ostream& err) {
    ShelfCommand command;
    CLI::App app("zanbo-cli: 书架 / the bookshelf", "zanbo-cli");
    app.set_help_flag("-h,--help", "显示本帮助后退出 / print this help and exit");
    // Exactly one subcommand must appear; otherwise CLI11 throws a ParseError, which becomes a
    // usage error below.
    app.require_subcommand(1);
    std::string outputDirectory;
    // "txt" together with utf8 false leaves command.format at its default, GbkText.
    std::string format = "txt";
    double delaySeconds = 0;
    // The lambda captures command and delaySeconds by reference, so whichever of add or update is
    // parsed fills the same fields.
    const auto fetchOptions = [&](CLI::App* sub) {
        sub->add_option("--retries", command.retries,
                        "首遍之后对下载失败的章节最多再试 N 遍 / more passes (default 2)")
            ->check(CLI::Range(0, std::numeric_limits<int>::max()));
        sub->add_option("--delay", delaySeconds,
                        "两次请求之间至少等待的秒数 / least seconds between requests")
            ->check(CLI::Range(0.0, kLongestDelaySeconds));
        sub->add_flag("-q,--quiet", command.quiet, "只报告错误和变化 / report only errors");
        sub->add_flag("--wait", command.wait,
                      "另一个书架更新进行时等它结束，而不是以状态 5 退出 / wait for another "
                      "update instead of exiting with status 5");
    };

    CLI::App* add =
        app.add_subcommand("add", "加入书架并立即下载 / shelve books and download them");
    add->add_option("-o,--output-dir", outputDirectory,
                    "书籍文件写入的目录（默认：当前目录）/ directory for the book files");
    add->add_option("--format", format, "txt 或 epub / txt or epub")
        ->check(CLI::IsMember({"txt", "epub"}));
    bool utf8 = false;
    add->add_flag("--utf8", utf8, "以 UTF-8 写入文本文件 / write the text file in UTF-8");
    add->add_option("--convert", command.convert,
                    "以 OpenCC 转换简繁字形，记为该书的设置 / convert Simplified/Traditional "
                    "characters, kept as the book's setting: s2t s2tw s2twp s2hk t2s tw2s hk2s")
        ->type_name("CONFIG");
    fetchOptions(add);
    add->footer(std::string(kExitStatuses));
    add->add_option("BOOK_URL", command.books,
                    "书籍目录地址，- 为从标准输入读取 / index addresses, - for stdin")
        ->required();

    CLI::App* update =
        app.add_subcommand("update", "更新书架上的书 / fetch the new chapters of shelved books");
    update->add_flag("--check", command.check,
                     "只读取目录页，报告新章节 / read the indexes only and tell what is new");
    update->add_flag("--refresh", command.refresh,
                     "重新请求每一章 / ask the site again for every chapter");
    update->add_flag("--notify", command.notify,
                     "有新章节时发送一条桌面通知 / send a desktop notice when chapters arrived");
    fetchOptions(update);
    update->footer(std::string(kExitStatuses) + std::string(kCheckExitStatuses));
    update->add_option("BOOK", command.books, "地址或 list 显示的编号 / address or list number");

    CLI::App* list = app.add_subcommand("list", "列出书架上的书 / list the shelved books");
    list->add_flag("--json", command.json, "输出 JSON / print JSON");

    CLI::App* remove =
        app.add_subcommand("remove", "从书架移除，书籍文件保留 / unshelve books, keeping files");
    remove->add_option("BOOK", command.books, "地址或 list 显示的编号 / address or list number")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help() << std::flush;
        return {.exitStatus = 0};
    } catch (const CLI::ParseError& error) {
        // A subcommand's --help arrives as its own call for help.
        if (error.get_exit_code() == 0) {
            // With no arguments, get_subcommands lists only the subcommands that were parsed, so
            // only the one asked about prints its help.
            for (CLI::App* sub : app.get_subcommands()) out << sub->help();
            out << std::flush;
            return {.exitStatus = 0};
        }
        // Every other parse error, such as an unknown option, an out-of-range value or a missing
        // BOOK_URL, is reported with CLI11's own message.
        return usageError(err, error.what());
    }
    if (add->parsed()) {
        command.kind = ShelfCommand::Kind::Add;
        // Only a lone "-" switches to standard input; a "-" among other addresses is kept as
        // given.
        if (command.books.size() == 1 && command.books.front() == "-") {
            command.books = addressLines(
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            if (command.books.empty()) {
                return usageError(err, "标准输入中没有地址 / no address on standard input");
            }
        }
        std::error_code error;
        const std::filesystem::path directory = outputDirectory.empty() ? "." : outputDirectory;
        // An empty outputDirectory also means the option was absent, which stands for "."; count
        // tells that case apart from an explicitly empty value.
        if (add->count("--output-dir") > 0 && outputDirectory.empty()) {
            return usageError(err, "输出目录为空 / --output-dir is empty");
        }
        // Relative paths resolve against the current directory. For example, "./out/../books" run
        // in /home/u becomes /home/u/books.
        command.outputDirectory = std::filesystem::absolute(directory, error).lexically_normal();
        if (error) return usageError(err, "无法确定输出目录 / no absolute --output-dir");
        // epub with --utf8 is rejected, txt with --utf8 gives Utf8Text, and txt alone keeps the
        // default.
        if (format == "epub") {
            if (utf8) {
                return usageError(err,
                                  "--utf8 只用于文本文件 / --utf8 applies to the text file only");
            }
            command.format = BookFileFormat::Epub;
        } else if (utf8) {
            command.format = BookFileFormat::Utf8Text;
        }
        // Checked only when given, so the empty default, meaning no conversion, never reaches
        // conversionNameError.
        if (add->count("--convert") > 0) {
            if (const std::string error = conversionNameError(command.convert); !error.empty()) {
                return usageError(err, error);
            }
        }
    } else if (update->parsed()) {
        command.kind = ShelfCommand::Kind::Update;
        // --check reads the indexes only, while --refresh asks again for every chapter, so the two
        // cannot be combined.
        if (command.check && command.refresh) {
            return usageError(
                err, "--check 与 --refresh 不能同用 / --check and --refresh exclude each other");
        }
    } else if (list->parsed()) {
        command.kind = ShelfCommand::Kind::List;
    } else {
        // require_subcommand(1) guarantees one parsed subcommand, so the remaining case is remove.
        command.kind = ShelfCommand::Kind::Remove;
    }
    // Applies to every subcommand; addresses from standard input are already trimmed and
    // non-empty, so only arguments can fail here.
    for (const std::string& book : command.books) {
        if (trimmed(book).empty()) return usageError(err, "书籍地址为空 / an address is empty");
    }
    const std::optional<std::chrono::microseconds> delay = delayOfSeconds(delaySeconds);
    // Any empty result from delayOfSeconds is reported as a usage error, for list and remove too.
    if (!delay) return usageError(err, "--delay 不是数字 / --delay is not a number");
    command.delay = *delay;
    return {.command = std::move(command)};
}

}  // namespace zanbo
