// The documentation strings of the module's entries, each with its text signature.
#pragma once

namespace morvex::binding::docstrings {

// The module's own docstring has no signature header.
inline constexpr const char* kModule = "A Python module implemented in C++.";

// A leading "name(params)\n--\n\n" is the interpreter's text-signature header: it becomes
// __text_signature__ for inspect, and the rest, from the second, annotated header on, stays as the
// visible __doc__. Its names must match kTokenizeParameters, or keyword calls and the shown
// signature disagree.
inline constexpr const char* kTokenize =
    "tokenize(txt)\n--\n\n"
    "tokenize(txt: str)\n--\n\n"
    "Fonction de tokenisation utilisant un transducteur à états finis.\n\n"
    ":param txt: la chaîne de caractères à tokeniser\n"
    ":type txt: str";

// The header names follow kEngineParameters, tokens then ruleset, in the order a positional call
// binds them.
inline constexpr const char* kEngine =
    "engine(tokens, ruleset)\n--\n\n"
    "engine(tokens: list[str], ruleset: dict)\n--\n\n"
    "Fonction faisant tourner le moteur à base de règles, à partir de tokens et d'un ensemble de "
    "règles.\n\n"
    ":param tokens: la liste des tokens à traiter\n"
    ":type tokens: list[str]\n"
    ":param ruleset: la base de règles\n"
    ":type ruleset: dict\n"
    ":return: l'arbre résultant\n"
    ":rtype: Tree";

// A class's header is named after the class and lists the arguments that construct it, here those
// of kNodeNewParameters: txt, lvl and i.
inline constexpr const char* kNode =
    "Node(txt: str, lvl: int, i: int)\n--\n\n"
    "Node(txt: str, lvl: int, i: int)\n--\n\n"
    "Classe représentant le noeud d'un arbre, avec pour valeur une chaîne de caractères.\n\n"
    ":param txt: la valeur du noeud\n"
    ":type txt: str\n"
    ":param lvl: le niveau de l'arbre (coordonnée x)\n"
    ":type lvl: int\n"
    ":param i: la position du noeud (coordonnée y)\n"
    ":type i: int";

// The single name leaves is the one parameter of kTreeNewParameters.
inline constexpr const char* kTree =
    "Tree(leaves: list[str])\n--\n\n"
    "Tree(leaves: list[str])\n--\n\n"
    "Classe représentant une arborescence, les noeuds ayant pour seule valeur une chaîne de "
    "caractère. \n"
    "Le package utilise cette dernière pour garder une trace de chaque étape de "
    "transformation.\n\n"
    ":param leaves: les feuilles de l'arbre\n"
    ":type leaves: list[str]";

// In a method header $self stands for the bound object, so callers see (lvl, i); the second line
// has no "--" marker and is plain text of __doc__.
inline constexpr const char* kDecapsulate =
    "decapsulate($self, lvl, i)\n--\n\n"
    "decapsulate(self, lvl: int, i: int)\n\n"
    "Méthode permettant de récupérer les feuilles auquel a accès le noeud spécifié (sous la "
    "forme d'une liste de noeuds).\n"
    ":param lvl: le niveau de l'arbre (coordonnée x)\n"
    ":type lvl: int\n"
    ":param i: index du noeud dans le niveau\n"
    ":type i: int\n"
    ":return: la liste des feuilles\n"
    ":rtype: list[Node]";

// Its three names follow kConcatParameters, which makes all three required.
inline constexpr const char* kConcat =
    "concat($self, lvl, i, sep)\n--\n\n"
    "concat(self, lvl: int, i: int, sep: str)\n\n"
    "Méthode permettant de récupérer le texte des feuilles auquel le noeud a accès, avec "
    "possibilité d'un séparateur entre chaque.\n\n"
    ":param lvl: le niveau de l'arbre (coordonnée x)\n"
    ":type lvl: int\n"
    ":param i: la position du noeud (coordonnée y)\n"
    ":type i: int\n"
    ":param sep: le séparateur à utiliser\n"
    ":type sep: str\n"
    ":return: la chaîne résultante\n"
    ":rtype: str";

// The names match kGetChildrenParameters, lvl then i.
inline constexpr const char* kGetChildren =
    "get_children($self, lvl, i)\n--\n\n"
    "get_children(self, lvl: int, i: int)\n\n"
    "Méthode permettant de récupérer les enfants du noeud.\n\n"
    ":param lvl: le niveau de l'arbre (coordonnée x)\n"
    ":type lvl: int\n"
    ":param i: la position du noeud (coordonnée y)\n"
    ":type i: int\n"
    ":return: la liste des noeuds enfants\n"
    ":rtype: list[Node]";

// The names match kSubtreeParameters, lvl then i.
inline constexpr const char* kSubtree =
    "subtree($self, lvl, i)\n--\n\n"
    "subtree(self, lvl: int, i: int)\n\n"
    "Permet de récupérer un sous-arbre sous la forme d'un objet Tree.\n"
    ":param lvl: le niveau de l'arbre (coordonnée x)\n"
    ":type lvl: int\n"
    ":param i: la position du nouveau noeud racine (coordonnée y)\n"
    ":type i: int\n"
    ":return: le sous arbre partant du noeud spécifié\n"
    ":rtype: Tree";

// to_xml takes no argument but the bound object and has no parameter table, so its header holds
// $self alone.
inline constexpr const char* kToXml =
    "to_xml($self)\n--\n\n"
    "to_xml(self)\n\n"
    "Méthode fournissant une chaîne de caractère décrivant l'arbre au format XML. Format "
    "d'export à privilégier.\n\n"
    ":return: l'arbre structuré en XML\n"
    ":rtype: str";

}  // namespace morvex::binding::docstrings
