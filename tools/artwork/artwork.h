#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace artwork {

// One picture: its path below the resources folder and a function that renders
// it to a file, true on success.
struct Picture {
    QString fileName;
    std::function<bool(const QString& path)> render;
};

std::vector<Picture>& registry();

// Registers pictures at static initialisation: `static artwork::Register r{{...}};`
struct Register {
    explicit Register(std::vector<Picture> pictures) {
        for (auto& p : pictures)
            registry().push_back(std::move(p));
    }
};

} // namespace artwork
