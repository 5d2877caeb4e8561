// Writes the seed corpora in fuzz/corpus/<target>/ from what the program itself produces: the
// dispatcher's replies to a request for every method, records as the client writes them, saved
// settings, a revision history stream, a saved header layout. Run by fuzz/make-seeds.sh.

#include "core/config.h"
#include "core/orm_reload.h"
#include "core/orm_user.h"
#include "core/orm_user_logs.h"
#include "core/record_json.h"
#include "core/reload_csv.h"
#include "core/revision_history.h"
#include "core/service_contracts.h"
#include "core/service_dispatcher.h"
#include "core/service_marshal.h"
#include "support/memory_services.h"
#include "support/reload_generator.h"

#ifdef CARTWELL_FUZZ_LAYOUT
#include "client/listtools/header_layout.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace cartwell;

// Set once by main before the first writer runs; writeSeed and writeCsvSeeds build their paths on
// it.
std::filesystem::path outputFolder;

// Creates the target's folder when needed and replaces a seed of the same name, so a second run
// doesn't pile up files. Binary mode keeps the \r\n pairs and zero bytes of the seeds as they are.
void writeSeed(std::string_view target, std::string_view name, std::string_view bytes) {
    const std::filesystem::path folder = outputFolder / std::string(target);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / std::string(name), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Puts the control bytes a fuzz target reads first in front of the payload. Each number is cut to
// its low 8 bits, so a larger value has to be split by the caller.
std::string withBytes(std::initializer_list<int> prefix, std::string_view rest) {
    std::string bytes;
    for (const int b : prefix) {
        bytes.push_back(static_cast<char>(b));
    }
    bytes += rest;
    return bytes;
}

TOrmUser sampleUser(TID id) {
    TOrmUser user;
    user.ID = id;
    user.UserName = "anna";
    user.Name = "Anna";
    user.Surname = "Grüneisen";
    user.Email = "anna@example.org";
    user.Role = "Admin";
    user.UserPass = "6b86b273ff34fce19d6b804eff5a3f5747ada4eaa22f1d49c01e52ddb7875b4b";
    // The line break and the quotes make the JSON writer escape, and the umlaut in the surname
    // adds a character of more than one byte.
    user.Notes = "line one\nline \"two\"";
    user.CreatedBy = "admin";
    user.CreatedOn = PartsToTimeLog({2024, 3, 9, 10, 30, 0});
    user.IsActive = true;
    return user;
}

TOrmUserLogs sampleEntry(TID id) {
    TOrmUserLogs entry;
    entry.ID = id;
    entry.UserName = "anna";
    entry.Name = "Anna";
    entry.Surname = "Grüneisen";
    entry.ClientVer = "0.1.6.0";
    entry.CreatedOn = PartsToTimeLog({2025, 1, 2, 8, 0, 5});
    return entry;
}

TOrmReloadObjArray sampleReloads(std::size_t count) {
    return test::GenerateReloads(count, 7);
}

// A request body for a method: every sent parameter with a plausible value of its type.
std::string requestBody(const MethodInfo& method) {
    std::string body = "[";
    for (const ParamInfo& param : method.params) {
        if (!param.isSent()) {
            continue;
        }
        // The opening bracket alone is size 1, so a comma is written only from the second sent
        // parameter on. Parameters that are not sent were skipped before this test and leave no
        // gap.
        if (body.size() > 1) {
            body += ',';
        }
        switch (param.type) {
        case ParamType::Boolean:
            marshal::writeValue(body, true);
            break;
        case ParamType::Int64:
        case ParamType::ID:
            marshal::writeValue(body, std::int64_t{1});
            break;
        case ParamType::RawUtf8:
            marshal::writeValue(body, RawUtf8("anna"));
            break;
        case ParamType::User:
            marshal::writeValue(body, sampleUser(1));
            break;
        case ParamType::UserLogs:
            marshal::writeValue(body, sampleEntry(0));
            break;
        case ParamType::Reload:
            // Generates a list of one and copies its record out before the temporary list is
            // destroyed at the end of the statement.
            marshal::writeValue(body, *sampleReloads(1)[0]);
            break;
        case ParamType::RawUtf8Array:
            marshal::writeValue(body, TRawUtf8DynArray{"a", "b"});
            break;
        case ParamType::IDArray:
            marshal::writeValue(body, TIDDynArray{1, 2});
            break;
        // Parameter types without a case of their own are sent as an empty array, so the body
        // stays valid JSON.
        default:
            body += "[]";
            break;
        }
    }
    return body + "]";
}

// Runs each contract method once against services held in memory and stores both sides: the
// request as a dispatcher seed, the answer as a reply seed. The services are filled first so that
// requests for ID 1 have a record to find.
void writeWireSeeds() {
    test::MemoryUserService users;
    test::MemoryUserLogsService userLogs;
    test::MemoryReloadService reloads;
    for (TID id = 1; id <= 3; ++id) {
        users.users.push_back(std::make_unique<TOrmUser>(sampleUser(id)));
        userLogs.entries.push_back(std::make_unique<TOrmUserLogs>(sampleEntry(id)));
    }
    reloads.load(sampleReloads(3));
    ServiceDispatcher dispatcher(users, userLogs, reloads);

    const auto contracts = AllContracts();
    for (std::size_t s = 0; s < contracts.size(); ++s) {
        const ContractInfo& contract = *contracts[s];
        const std::string service(contract.serviceName);
        const DispatchReply offered = dispatcher.Dispatch(service + "._contract_", "[]");
        // The shift binds tighter than the or, so services 0, 1 and 2 give first bytes 1, 5 and 9.
        writeSeed("envelope", service + "-contract",
                  withBytes({static_cast<int>(1 | s << 2), 0, 0}, offered.body));
        for (std::size_t m = 0; m < contract.methods.size(); ++m) {
            const MethodInfo& method = contract.methods[m];
            const std::string target = service + "." + std::string(method.name);
            const std::string request = requestBody(method);
            // The target name and the request body share one file, parted by the first line break.
            writeSeed("dispatcher", target, target + "\n" + request);
            const DispatchReply reply = dispatcher.Dispatch(target, request);
            // The two bytes are the positions of the service and the method in the contracts. The
            // reply fuzzer reads them back as its service and method numbers, so the cases there
            // and the order of the contracts have to agree.
            writeSeed("reply", target,
                      withBytes({static_cast<int>(s), static_cast<int>(m)}, reply.body));
        }
    }
    const DispatchReply refused = dispatcher.Dispatch("UserService.Nothing", "[]");
    // The distance from 200 is stored as high and low byte. A status of 404 would give 204, bytes
    // 0 and 204, which is the pair written by hand for the empty body; 500 would give 300, bytes 1
    // and 44.
    const int status = refused.status - 200;
    writeSeed("envelope", "error-body", withBytes({0, status >> 8, status & 0xFF}, refused.body));
    writeSeed("envelope", "error-empty", withBytes({0, 0, 204}, ""));
    writeSeed("envelope", "error-password",
              withBytes({0, 0, 0}, R"({"result":[{"UserName":"a","UserPass":"fuzzsecret"}]})"));
}

// The first byte is the case number in the record fuzzer: 0 to 2 read a single record, 3 to 5 an
// array. A new case there needs its number here as well.
void writeRecordSeeds() {
    writeSeed("record", "user", withBytes({0}, RecordToJson(sampleUser(4))));
    writeSeed("record", "user-logs", withBytes({1}, RecordToJson(sampleEntry(5))));
    writeSeed("record", "reload", withBytes({2}, RecordToJson(*sampleReloads(1)[0])));
    TOrmUserObjArray users;
    users.push_back(std::make_unique<TOrmUser>(sampleUser(1)));
    users.push_back(std::make_unique<TOrmUser>(sampleUser(2)));
    writeSeed("record", "users", withBytes({3}, RecordArrayToJson(users)));
    TOrmUserLogsObjArray entries;
    entries.push_back(std::make_unique<TOrmUserLogs>(sampleEntry(1)));
    writeSeed("record", "user-logs-array", withBytes({4}, RecordArrayToJson(entries)));
    writeSeed("record", "reloads", withBytes({5}, RecordArrayToJson(sampleReloads(3))));
    // Escapes, a long text and numbers at the edges of the short readers, for the indexed one.
    TOrmReloadObjArray edges = sampleReloads(2);
    // The space after \x01 ends the hex escape; a hex digit in its place would be read as part of
    // it.
    edges[0]->Notes = "a \"quoted\" \\ note\twith\x01 é€😀 and a long enough tail";
    edges[0]->COL = "2\"8";
    // Eighteen nines still fit a signed 64-bit integer, and the sign adds one more character to
    // read.
    edges[0]->Quantity = -999999999999999999;
    edges[0]->Grains = Currency::FromScaled(-999999999999999999);
    // The largest signed 64-bit value, nineteen digits long; one more would overflow.
    edges[1]->ReloadNum = 9223372036854775807;
    writeSeed("record", "reloads-edges", withBytes({5}, RecordArrayToJson(edges)));
}

void writeFileSeeds() {
    TConfig config("/home/anna/.config/Cartwell/", "Config.json");
    config.LastUser = "anna";
    config.Server = "192.0.2.10";
    config.Port = "12424";
    config.VAT = Currency::FromScaled(190000);
    config.StockDocWidth = 640;
    writeSeed("config", "config", config.ToJson());

    writeSeed("ini", "update",
              std::string(1, '\0') +
                  "[VersInfo]\r\nMajor=0\r\nMinor=1\r\nRevision=7\r\nBuild=0\r\n\r\n"
                  "; the setup of each platform\r\n[Linux64]\r\nFileName=cartwell-setup-0.1.7.0\r\n"
                  "Checksum=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\r\n"
                  "FileSize=1048576\r\n[Win64]\r\nFileName=CartwellSetup.exe\r\n");

    // The newer revision comes first. The times include the last second of a year, and one name
    // has a letter outside ASCII.
    const RevisionRow rows[] = {
        {"1a2b3c4 ", "2", "Anna Grüneisen", DateTimeParts{2025, 6, 1, 12, 0, 1}, "Second"},
        {"0f0e0d0 ", "1", "Bob", DateTimeParts{2024, 12, 31, 23, 59, 59}, "First commit"},
    };
    writeSeed("githis", "two-rows", EncodeRevisionHistory(rows));
    writeSeed("githis", "empty", EncodeRevisionHistory({}));
    // The ELF seeds are made from these by make-seeds.sh.
    writeSeed("elf-sections", "GITHIS", EncodeRevisionHistory(rows));
    // Builds the block by hand: four letters, five 32-bit words, then texts that each end in a
    // zero byte.
    std::string version = "CWVB";
    for (const std::uint32_t word : {1u, 0x00000001u, 0x00060000u, 0x00000001u, 0u}) {
        for (int i = 0; i < 4; ++i) {
            // Writes the lowest byte first whatever the byte order of the machine: 0x00060000
            // becomes 00 00 06 00. The shift is done before the mask.
            version.push_back(static_cast<char>(word >> (8 * i) & 0xFF));
        }
    }
    // Names and values alternate, and the empty text at the end adds a lone zero byte after the
    // last pair.
    for (const std::string_view text : {"FileVersion", "0.1.6.0", "ProductName", "Cartwell", ""}) {
        version += text;
        version.push_back('\0');
    }
    writeSeed("elf-sections", "VERSION", version);
}

// The export of every column as the client writes it, a spreadsheet's semicolons and a quote
// left open; the first byte lets the reader detect the separator.
void writeCsvSeeds() {
    const TOrmReloadObjArray reloads = sampleReloads(3);
    std::vector<ReloadCsvColumn> columns;
    for (const char* caption :
         {"ID", "Reload Date", "Reloader", "User", "Caliber", "Powder", "Load (Grains)", "Bullet",
          "Primer", "Case", "C.O.L.", "Times Reloaded", "Avg Weight", "Quantity", "Notes",
          "Created By", "Created On", "Edited By", "Edited On"}) {
        columns.push_back({caption, ReloadCsvCellFor(caption)});
    }
    // Row numbers into the three reloads above; they have to change together with that count.
    const std::vector<std::uint32_t> rows = {0, 1, 2};
    // The CSV writer wants a path, so the export goes through a scratch file that is read back and
    // removed. Its folder already exists because the seeds written before this one created it.
    const std::filesystem::path exported = outputFolder / "export.csv";
    std::string error;
    if (WriteReloadsCsv(exported.string(), reloads, rows, columns, &error)) {
        std::ifstream in(exported, std::ios::binary);
        // The extra parentheses are needed: without them the line would declare a function instead
        // of reading the file.
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        writeSeed("csv", "export", withBytes({0}, bytes));
        std::filesystem::remove(exported);
    }
    // The byte order mark is a literal of its own because the C of Caliber is a hex digit and
    // would join the \xBF escape. The rows mix a decimal comma, a unit after the number, a line
    // break inside quotes, two date forms, a quantity one above the 32-bit maximum and a row of
    // separators alone.
    writeSeed("csv", "spreadsheet",
              withBytes({0}, "\xEF\xBB\xBF"
                             "Caliber;Load (Grains);Reload Date;Quantity;Notes\r\n"
                             ".308 Win;42,5;2024-03-09;50;\"two\r\nlines\"\r\n"
                             "9mm Luger;4.2gr;09.03.24;2147483648;\r\n;;;;\r\n"));
    writeSeed("csv", "open-quote", withBytes({1}, "Caliber,Notes\r\ncal,\"never closed\r\n"));
}

#ifdef CARTWELL_FUZZ_LAYOUT
void writeLayoutSeeds(int argc, char** argv) {
    // Must be set before the application object is built, as Qt picks its platform plugin there;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    for (const int columns : {3, 12}) {
        QStandardItemModel model(0, columns);
        QHeaderView header(Qt::Horizontal);
        header.setModel(&model);
        // Moves, resizes and hides a section so that the state differs from an untouched header.
        // Sections up to index 2 are used, so three columns is the least that works.
        header.moveSection(0, columns - 1);
        header.resizeSection(1, 123);
        header.setSectionHidden(2, true);
        const QByteArray framed = HeaderLayoutBytes(header);
        const QByteArray state = header.saveState();
        const std::string name = "columns-" + std::to_string(columns);
        // The layout fuzzer makes 1 + mode % 32 columns, so 2 stands for three. The top three bits
        // are clear, which has the fuzzer put the frame around the bare state.
        writeSeed("layout", name,
                  withBytes({columns - 1}, std::string_view(state.constData(), state.size())));
        // With the top three bits set the fuzzer reads the bytes as they stand, so this seed
        // brings its own frame. For three columns the byte is 0xE2, or 226, and 226 % 32 is still
        // 2.
        writeSeed(
            "layout", name + "-file",
            withBytes({0xE0 | (columns - 1)}, std::string_view(framed.constData(), framed.size())));
    }
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Has to come before the writers, which all build their paths from it. The wire seeds then
    // create the folder that the CSV export needs.
    outputFolder = argv[1];
    writeWireSeeds();
    writeRecordSeeds();
    writeFileSeeds();
    writeCsvSeeds();
#ifdef CARTWELL_FUZZ_LAYOUT
    writeLayoutSeeds(argc, argv);
#endif
    return 0;
}
