// The peer of bench/compare/ifc_compare.sh: Debian's IFC++ reads the file
// (from memory, its usual way) and writes it back.
#include <ifcpp/model/BuildingModel.h>
#include <ifcpp/reader/ReaderSTEP.h>
#include <ifcpp/writer/WriterSTEP.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s in.ifc out.ifc\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto model = std::make_shared<BuildingModel>();
    auto reader = std::make_shared<ReaderSTEP>();
    // The empty callback drops the reader's status messages.
    reader->setMessageCallBack(nullptr, [](void*, shared_ptr<StatusCallback::Message>) {});
    std::string text;
    {
        // The clock is already running, so the parse time includes reading the file from disk.
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    reader->loadModelFromString(text, model);
    // Clearing alone would keep the capacity; the second call asks for the memory back before the
    // writer builds its own text. Both still count as parse time.
    text.clear();
    text.shrink_to_fit();
    const auto parsed = Clock::now();
    {
        std::stringstream out;
        WriterSTEP writer;
        writer.writeModelToStream(out, model);
        // The unnamed file stream is closed at the end of this statement, so the write time covers
        // flushing it.
        std::ofstream(argv[2], std::ios::binary) << out.rdbuf();
    }
    const auto written = Clock::now();
    std::printf("%zu records, parse %.4f s, write %.4f s\n", model->getMapIfcEntities().size(),
                std::chrono::duration<double>(parsed - start).count(),
                std::chrono::duration<double>(written - parsed).count());
    // A model without entities counts as a failure, even though the times have been printed.
    return model->getMapIfcEntities().empty() ? 1 : 0;
}
