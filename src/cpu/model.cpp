// The machine model a run uses, and the models' names.
#include "cpu/model.h"

#include <cstring>

Model cpu_model = Model::q86;

bool model_by_name(const char *word, Model *model) {
  if (std::strcmp(word, "q86") == 0) *model = Model::q86;
  else if (std::strcmp(word, "i386") == 0) *model = Model::i386;
  else return false;
  return true;
}

const char *model_name(Model model) { return model == Model::i386 ? "i386" : "q86"; }
