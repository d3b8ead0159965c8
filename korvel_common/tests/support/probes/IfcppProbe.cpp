// Debian's IFC++ reads an IFC file; for each record number given after the
// file it prints one line: the number, the entity class IFC++ made of it
// and, for a single-value property, the class of its nominal value.
//   ifcpp_probe FILE [id...]
#include <ifcpp/IFC4/include/IfcPropertySingleValue.h>
#include <ifcpp/IFC4/include/IfcValue.h>
#include <ifcpp/model/BuildingModel.h>
#include <ifcpp/reader/ReaderSTEP.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    auto model = std::make_shared<BuildingModel>();
    auto reader = std::make_shared<ReaderSTEP>();
    int errors = 0;
    reader->setMessageCallBack(&errors, [](void* count, shared_ptr<StatusCallback::Message> m) {
        if (m && m->m_message_type == StatusCallback::MESSAGE_TYPE_ERROR)
            ++*static_cast<int*>(count);
    });
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    reader->loadModelFromString(text, model);
    const auto& entities = model->getMapIfcEntities();
    std::printf("entities %zu errors %d\n", entities.size(), errors);
    for (int i = 2; i < argc; ++i) {
        const int id = std::atoi(argv[i]);
        const auto found = entities.find(id);
        if (found == entities.end() || !found->second) {
            std::printf("%d missing\n", id);
            continue;
        }
        std::printf("%d %s", id, found->second->className());
        if (auto single = std::dynamic_pointer_cast<IfcPropertySingleValue>(found->second))
            std::printf(" nominal %s", single->m_NominalValue ? single->m_NominalValue->className() : "null");
        std::printf("\n");
    }
    return 0;
}
