// Turns a Whisper checkpoint in the model hub's Transformers layout into a model folder
// the speech engine loads.
//
//     quorvella-whisper-convert <checkpoint folder> <new model folder>

#include "whisper/Converter.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: quorvella-whisper-convert <checkpoint folder> <new model folder>\n";
        return 2;
    }
    try {
        whisper::convertCheckpoint(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "quorvella-whisper-convert: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
