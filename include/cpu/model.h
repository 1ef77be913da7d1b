// The machine models: q86, the default, with its own flag rules and stubs,
// and i386, which computes what an i386 computes. The steps are generated
// once per model (a template parameter, as the display is a build
// parameter); the loop chooses the model's steps once per run.
#ifndef QUIX_CPU_MODEL_H
#define QUIX_CPU_MODEL_H

enum class Model { q86, i386 };

// Chosen at start-up (-m, or an ELF image's model note); the emulator
// thread's alone.
extern Model cpu_model;

// The model named by word, or false.
bool model_by_name(const char *word, Model *model);
const char *model_name(Model model);

#endif
