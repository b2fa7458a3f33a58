/* The benchmarks' floor: each operation's unavoidable work, done plainly in C through the limited
 * API, for the scripts to time beside the morvex module in the same run. */
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030A0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The bytes of a bytes object, or NULL with the error set. */
static const char* bytes_of(PyObject* bytes, Py_ssize_t* size) {
  char* data = NULL;
  if (PyBytes_AsStringAndSize(bytes, &data, size) < 0) {
    return NULL;
  }
  return data;
}

/* The texts of a level packed as the scripts pass them: UTF-8 back to back, and their sizes as
 * native 32-bit words. */
typedef struct {
  const char* bytes;
  const uint32_t* sizes;
  Py_ssize_t count;
} Packed;

static int unpack(PyObject* bytes, PyObject* sizes, Packed* packed) {
  Py_ssize_t byte_count = 0;
  Py_ssize_t size_bytes = 0;
  packed->bytes = bytes_of(bytes, &byte_count);
  packed->sizes = (const uint32_t*)bytes_of(sizes, &size_bytes);
  if (packed->bytes == NULL || packed->sizes == NULL) {
    return -1;
  }
  packed->count = size_bytes / (Py_ssize_t)sizeof(uint32_t);
  return 0;
}

/* The UTF-8 of a token list joined into one str: what any conversion of the list to native
 * text reads. Returns a new bytes object. */
static PyObject* joined_utf8(PyObject* tokens) {
  PyObject* empty = PyUnicode_FromStringAndSize("", 0);
  if (empty == NULL) {
    return NULL;
  }
  PyObject* joined = PyUnicode_Join(empty, tokens);
  Py_DECREF(empty);
  if (joined == NULL) {
    return NULL;
  }
  PyObject* encoded = PyUnicode_AsUTF8String(joined);
  Py_DECREF(joined);
  return encoded;
}

/* A copy of `size` bytes into memory of its own, freed at once: the one copy into native storage
 * that any conversion makes. */
static int copy_once(const char* data, Py_ssize_t size) {
  char* copy = malloc((size_t)size + 1);
  if (copy == NULL) {
    PyErr_NoMemory();
    return -1;
  }
  memcpy(copy, data, (size_t)size);
  /* Read back, so that the copy is not left out. */
  volatile char last = copy[size > 0 ? size - 1 : 0];
  (void)last;
  free(copy);
  return 0;
}

/* tokenize(text, packed, sizes): encodes `text` to UTF-8 once, then makes the tokens' strs into
 * one list, a short token found in a direct-mapped cache of the strs made for recent ones (as the
 * module does) taking the str already made. Each str is made the cheapest way the limited API
 * has: a token whose size has kLatin1 set is packed in Latin-1 and decoded as such, which copies
 * its bytes; any other, in UTF-8. */
enum { kShortToken = 16, kMaxSlotBits = 13 };
static const uint32_t kLatin1 = UINT32_C(1) << 31;

static PyObject* make_token(const char* bytes, uint32_t size, int latin1) {
  return latin1 ? PyUnicode_DecodeLatin1(bytes, size, NULL)
                : PyUnicode_DecodeUTF8(bytes, size, NULL);
}

typedef struct {
  uint64_t low;
  uint64_t high;
  uint64_t size; /* 0: empty slot */
  PyObject* object;
} Slot;

static PyObject* floor_tokenize(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* text = NULL;
  PyObject* bytes = NULL;
  PyObject* sizes = NULL;
  if (!PyArg_ParseTuple(args, "UOO", &text, &bytes, &sizes)) {
    return NULL;
  }
  Packed packed;
  if (unpack(bytes, sizes, &packed) < 0) {
    return NULL;
  }
  PyObject* encoded = PyUnicode_AsUTF8String(text);
  if (encoded == NULL) {
    return NULL;
  }
  Py_DECREF(encoded);
  PyObject* list = PyList_New(packed.count);
  if (list == NULL) {
    return NULL;
  }
  int slot_bits = 1;
  while (slot_bits < kMaxSlotBits && ((Py_ssize_t)1 << slot_bits) < packed.count) {
    ++slot_bits;
  }
  Slot* slots = calloc((size_t)1 << slot_bits, sizeof(Slot));
  if (slots == NULL) {
    Py_DECREF(list);
    return PyErr_NoMemory();
  }
  const char* at = packed.bytes;
  for (Py_ssize_t k = 0; k < packed.count; ++k) {
    const int latin1 = (packed.sizes[k] & kLatin1) != 0;
    const uint32_t size = packed.sizes[k] & ~kLatin1;
    PyObject* object = NULL;
    if (size <= kShortToken) {
      uint64_t words[2] = {0, 0};
      memcpy(words, at, size);
      const uint64_t mixed = words[0] ^ (words[1] << 29 | words[1] >> 35) ^ size;
      Slot* slot = &slots[(mixed * 0x9E3779B97F4A7C15ULL) >> (64 - slot_bits)];
      if (slot->size == size && slot->low == words[0] && slot->high == words[1]) {
        object = slot->object;
        Py_INCREF(object);
      } else {
        object = make_token(at, size, latin1);
        slot->low = words[0];
        slot->high = words[1];
        slot->size = size;
        slot->object = object;
      }
    } else {
      object = make_token(at, size, latin1);
    }
    if (object == NULL) {
      free(slots);
      Py_DECREF(list);
      return NULL;
    }
    PyList_SetItem(list, k, object);
    at += size;
  }
  free(slots);
  return list;
}

/* engine(tokens, size, sample, fd): joins the tokens and encodes them to UTF-8, then copies
 * `size` bytes of output, `sample` over and over, into a 64 KiB buffer and writes it to `fd`
 * whenever it is full, and the rest at the end. */
enum { kBatch = 64 * 1024 };

static int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      PyErr_SetFromErrno(PyExc_OSError);
      return -1;
    }
    data += written;
    size -= (size_t)written;
  }
  return 0;
}

/* Copies `size` bytes, those of `sample_bytes` over and over, into a 64 KiB buffer, writing it
 * to `fd` whenever it is full and the rest at the end. */
static int copy_and_write(Py_ssize_t size, PyObject* sample_bytes, int fd) {
  Py_ssize_t sample_size = 0;
  const char* sample = bytes_of(sample_bytes, &sample_size);
  if (sample == NULL) {
    return -1;
  }
  if (sample_size <= 0 || sample_size > kBatch) {
    PyErr_SetString(PyExc_ValueError, "the sample takes 1 to 65536 bytes");
    return -1;
  }
  char* buffer = malloc(kBatch);
  if (buffer == NULL) {
    PyErr_NoMemory();
    return -1;
  }
  Py_ssize_t filled = 0;
  for (Py_ssize_t left = size; left > 0;) {
    Py_ssize_t piece = left < sample_size ? left : sample_size;
    if (piece > kBatch - filled) {
      piece = kBatch - filled;
    }
    memcpy(buffer + filled, sample, (size_t)piece);
    filled += piece;
    left -= piece;
    if (filled == kBatch || left == 0) {
      if (write_all(fd, buffer, (size_t)filled) < 0) {
        free(buffer);
        return -1;
      }
      filled = 0;
    }
  }
  free(buffer);
  return 0;
}

static PyObject* floor_engine(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* tokens = NULL;
  Py_ssize_t size = 0;
  PyObject* sample = NULL;
  int fd = 1;
  if (!PyArg_ParseTuple(args, "OnOi", &tokens, &size, &sample, &fd)) {
    return NULL;
  }
  PyObject* encoded = joined_utf8(tokens);
  if (encoded == NULL) {
    return NULL;
  }
  Py_DECREF(encoded);
  if (copy_and_write(size, sample, fd) < 0) {
    return NULL;
  }
  Py_RETURN_NONE;
}

/* export(data, size, sample, fd): a str decoded from the UTF-8 `data`, whose bytes are also
 * copied once, after `size` bytes of lines are copied and written as engine() does. */
static PyObject* floor_export(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* data = NULL;
  Py_ssize_t lines_size = 0;
  PyObject* sample = NULL;
  int fd = 1;
  if (!PyArg_ParseTuple(args, "OnOi", &data, &lines_size, &sample, &fd)) {
    return NULL;
  }
  if (copy_and_write(lines_size, sample, fd) < 0) {
    return NULL;
  }
  Py_ssize_t size = 0;
  const char* bytes = bytes_of(data, &size);
  if (bytes == NULL || copy_once(bytes, size) < 0) {
    return NULL;
  }
  return PyUnicode_DecodeUTF8(bytes, size, NULL);
}

/* convert_list(tokens): the tokens joined, encoded to UTF-8 and copied once into native storage. */
static PyObject* floor_convert_list(PyObject* self, PyObject* tokens) {
  (void)self;
  PyObject* encoded = joined_utf8(tokens);
  if (encoded == NULL) {
    return NULL;
  }
  Py_ssize_t size = 0;
  const char* bytes = bytes_of(encoded, &size);
  const int copied = bytes == NULL ? -1 : copy_once(bytes, size);
  Py_DECREF(encoded);
  if (copied < 0) {
    return NULL;
  }
  Py_RETURN_NONE;
}

/* A new list of the ints children[0, count). */
static PyObject* index_list(const uint64_t* children, Py_ssize_t count) {
  PyObject* list = PyList_New(count);
  if (list == NULL) {
    return NULL;
  }
  for (Py_ssize_t c = 0; c < count; ++c) {
    PyObject* index = PyLong_FromUnsignedLongLong(children[c]);
    if (index == NULL) {
      Py_DECREF(list);
      return NULL;
    }
    PyList_SetItem(list, c, index);
  }
  return list;
}

/* One level's nodes as the scripts pass them: the packed texts, and each node's child count
 * (native 32-bit words) and children (native 64-bit words), back to back. */
typedef struct {
  Packed texts;
  const uint32_t* child_counts;
  const uint64_t* children;
} LevelLayout;

static int level_layout(PyObject* item, LevelLayout* layout) {
  PyObject* bytes = NULL;
  PyObject* sizes = NULL;
  PyObject* counts = NULL;
  PyObject* children = NULL;
  if (!PyArg_ParseTuple(item, "OOOO", &bytes, &sizes, &counts, &children)) {
    return -1;
  }
  Py_ssize_t ignored = 0;
  if (unpack(bytes, sizes, &layout->texts) < 0) {
    return -1;
  }
  layout->child_counts = (const uint32_t*)bytes_of(counts, &ignored);
  layout->children = (const uint64_t*)bytes_of(children, &ignored);
  return layout->child_counts == NULL || layout->children == NULL ? -1 : 0;
}

/* tree_data(levels): the lists of (children, data, index, level) tuples of every level, made
 * from `levels`, a list of level layouts. */
static PyObject* floor_tree_data(PyObject* self, PyObject* levels) {
  (void)self;
  const Py_ssize_t level_count = PyList_Size(levels);
  PyObject* result = level_count < 0 ? NULL : PyList_New(level_count);
  if (result == NULL) {
    return NULL;
  }
  for (Py_ssize_t lvl = 0; lvl < level_count; ++lvl) {
    LevelLayout layout;
    if (level_layout(PyList_GetItem(levels, lvl), &layout) < 0) {
      Py_DECREF(result);
      return NULL;
    }
    PyObject* nodes = PyList_New(layout.texts.count);
    if (nodes == NULL) {
      Py_DECREF(result);
      return NULL;
    }
    PyList_SetItem(result, lvl, nodes);
    const char* text = layout.texts.bytes;
    const uint64_t* children = layout.children;
    for (Py_ssize_t k = 0; k < layout.texts.count; ++k) {
      const uint32_t size = layout.texts.sizes[k];
      const uint32_t count = layout.child_counts[k];
      PyObject* node = PyTuple_New(4);
      if (node == NULL) {
        Py_DECREF(result);
        return NULL;
      }
      PyList_SetItem(nodes, k, node);
      PyObject* fields[4] = {index_list(children, count), PyUnicode_DecodeUTF8(text, size, NULL),
                             PyLong_FromSsize_t(k), PyLong_FromSsize_t(lvl)};
      int complete = 1;
      for (int f = 0; f < 4; ++f) {
        complete &= fields[f] != NULL;
        /* PyTuple_SetItem takes over the reference; a missing field stays NULL. */
        if (fields[f] != NULL) {
          PyTuple_SetItem(node, f, fields[f]);
        }
      }
      if (!complete) {
        Py_DECREF(result);
        return NULL;
      }
      text += size;
      children += count;
    }
  }
  return result;
}

/* Node: a text and its children, whose `data` and `children` make a new str and a new list on
 * each read, as the module's Node does. */
typedef struct {
  PyObject_HEAD char* text;
  Py_ssize_t size;
  uint64_t* children;
  Py_ssize_t child_count;
} FloorNode;

static PyObject* FloorNode_get_data(PyObject* self, void* closure) {
  (void)closure;
  const FloorNode* node = (const FloorNode*)self;
  return PyUnicode_DecodeUTF8(node->text, node->size, NULL);
}

static PyObject* FloorNode_get_children(PyObject* self, void* closure) {
  (void)closure;
  const FloorNode* node = (const FloorNode*)self;
  return index_list(node->children, node->child_count);
}

static void FloorNode_dealloc(PyObject* self) {
  FloorNode* node = (FloorNode*)self;
  free(node->text);
  free(node->children);
  PyTypeObject* type = Py_TYPE(self);
  freefunc free_slot = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_slot(self);
  Py_DECREF(type);
}

static PyGetSetDef floor_node_getters[] = {
    {"data", FloorNode_get_data, NULL, NULL, NULL},
    {"children", FloorNode_get_children, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot floor_node_slots[] = {
    {Py_tp_dealloc, (void*)FloorNode_dealloc},
    {Py_tp_getset, floor_node_getters},
    {0, NULL},
};

static PyType_Spec floor_node_type_slots = {
    "morvex_floor.Node", sizeof(FloorNode), 0, Py_TPFLAGS_DEFAULT, floor_node_slots,
};

static PyObject* floor_node_type = NULL;

/* nodes(level): the level's nodes (a level layout) as floor Nodes. */
static PyObject* floor_nodes(PyObject* self, PyObject* level) {
  (void)self;
  LevelLayout layout;
  if (level_layout(level, &layout) < 0) {
    return NULL;
  }
  PyObject* nodes = PyList_New(layout.texts.count);
  if (nodes == NULL) {
    return NULL;
  }
  const char* text = layout.texts.bytes;
  const uint64_t* children = layout.children;
  allocfunc alloc = (allocfunc)PyType_GetSlot((PyTypeObject*)floor_node_type, Py_tp_alloc);
  for (Py_ssize_t k = 0; k < layout.texts.count; ++k) {
    FloorNode* node = (FloorNode*)alloc((PyTypeObject*)floor_node_type, 0);
    if (node == NULL) {
      Py_DECREF(nodes);
      return NULL;
    }
    PyList_SetItem(nodes, k, (PyObject*)node);
    node->size = layout.texts.sizes[k];
    node->child_count = layout.child_counts[k];
    node->text = malloc((size_t)node->size + 1);
    node->children = malloc(sizeof(uint64_t) * ((size_t)node->child_count + 1));
    if (node->text == NULL || node->children == NULL) {
      Py_DECREF(nodes);
      return PyErr_NoMemory();
    }
    memcpy(node->text, text, (size_t)node->size);
    memcpy(node->children, children, sizeof(uint64_t) * (size_t)node->child_count);
    text += node->size;
    children += node->child_count;
  }
  return nodes;
}

static PyMethodDef floor_methods[] = {
    {"tokenize", floor_tokenize, METH_VARARGS, NULL},
    {"engine", floor_engine, METH_VARARGS, NULL},
    {"export", floor_export, METH_VARARGS, NULL},
    {"convert_list", floor_convert_list, METH_O, NULL},
    {"tree_data", floor_tree_data, METH_O, NULL},
    {"nodes", floor_nodes, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef floor_module = {
    PyModuleDef_HEAD_INIT, "morvex_floor", NULL, -1, floor_methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit_morvex_floor(void) {
  if (floor_node_type == NULL) {
    floor_node_type = PyType_FromSpec(&floor_node_type_slots);
    if (floor_node_type == NULL) {
      return NULL;
    }
  }
  return PyModule_Create(&floor_module);
}
