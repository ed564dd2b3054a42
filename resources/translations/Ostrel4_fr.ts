<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Localizable</name>
    <message>
        <source> (Boot Camp Not Supported)</source>
        <translation> (Boot Camp, non pris en charge)</translation>
    </message>
    <message>
        <source> (Boot)</source>
        <translation> (volume de démarrage)</translation>
    </message>
    <message>
        <source> (Network Volume)</source>
        <translation> (volume réseau)</translation>
    </message>
    <message>
        <source> (Time Machine Volume)</source>
        <translation> (volume Time Machine)</translation>
    </message>
    <message>
        <source> (invalid volume name!)</source>
        <translation> (nom de volume invalide)</translation>
    </message>
    <message>
        <source> (not a GUID Disk!)</source>
        <translation> (ne peut pas démarrer un système)</translation>
    </message>
    <message>
        <source> (not a HFS volume!)</source>
        <translation> (ne garde pas toutes les métadonnées)</translation>
    </message>
    <message>
        <source>%ld errors not shown
</source>
        <translation>%ld autres erreurs ne sont pas affichées
</translation>
    </message>
    <message>
        <source>401_Launched from disk image Quit button</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>401_Launched from disk image Title</source>
        <translation>Ostrel 4 fonctionne depuis son image disque</translation>
    </message>
    <message>
        <source>401_Launched from disk image message</source>
        <translation>Copiez Ostrel 4 sur votre disque et lancez-le depuis là.</translation>
    </message>
    <message>
        <source>402_0001 Disk image failed Title</source>
        <translation>L’image disque n’est pas disponible</translation>
    </message>
    <message>
        <source>402_0002 Disk image failed message</source>
        <translation>L’image disque n’a pas pu être créée sur le volume réseau (erreur %@). Vérifiez que le volume est connecté, que vous pouvez y écrire et qu’il a assez d’espace libre.</translation>
    </message>
    <message>
        <source>402_0003 Disk image failtes button OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>402_0004 Disk image not mounted message</source>
        <translation>L’image disque %@ n’a pas pu être ouverte : rien n’a été copié. Un autre volume utilise peut-être son nom dans /Volumes, ou les droits d’administrateur ont été refusés.</translation>
    </message>
    <message>
        <source>About Ostrel 4</source>
        <translation>À propos d’Ostrel 4</translation>
    </message>
    <message>
        <source>AboutVersion</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Action Title Format</source>
        <translation>%@ vers %@</translation>
    </message>
    <message>
        <source>Action display format</source>
        <translation>%@ – %@</translation>
    </message>
    <message>
        <source>Action file missing message</source>
        <translation>Le fichier de l’action a disparu avant de pouvoir être exécuté.</translation>
    </message>
    <message>
        <source>Action file missing title</source>
        <translation>Le fichier de l’action est introuvable</translation>
    </message>
    <message>
        <source>Action not saved Title</source>
        <translation>L’action n’a pas pu être enregistrée</translation>
    </message>
    <message>
        <source>Action not saved cannot encode</source>
        <translation>L’action n’a pas pu être écrite dans son format de fichier. Rien n’a été exécuté.</translation>
    </message>
    <message>
        <source>Action not saved cannot write</source>
        <translation>Le fichier de l’action n’a pas pu être écrit (disque plein ou protégé). Rien n’a été exécuté.</translation>
    </message>
    <message>
        <source>Action not saved folder unusable</source>
        <translation>Un dossier d’Ostrel de votre dossier Bibliothèque manque, n’est pas un dossier ou est un lien. Rien n’a été exécuté.</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Rechercher des mises à jour</translation>
    </message>
    <message>
        <source>Copy to Network</source>
        <translation>La copie est faite dans une image disque sur le volume réseau.</translation>
    </message>
    <message>
        <source>Credits</source>
        <translation>Clones, systèmes minimaux et comparaisons de volumes.</translation>
    </message>
    <message>
        <source>Disk Image not found Message</source>
        <translation>Le volume réseau ne contient aucune image disque pour cette source. Faut-il en créer une ? Elle peut occuper tout le volume réseau sauf 2 Go, mais n’utilise que la place de son contenu.</translation>
    </message>
    <message>
        <source>Disk Image not found Title</source>
        <translation>Aucune image disque sur le volume réseau</translation>
    </message>
    <message>
        <source>Disk Image preparation</source>
        <translation>Préparation de l’image disque sur le volume réseau…</translation>
    </message>
    <message>
        <source>DiskImage Cancel Button</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>DiskImage Create Button</source>
        <translation>Créer</translation>
    </message>
    <message>
        <source>Error report unreadable</source>
        <translation>Ce fichier n’est pas un rapport d’erreurs d’Ostrel, ou il est endommagé.</translation>
    </message>
    <message>
        <source>Error report window title</source>
        <translation>Dernières erreurs</translation>
    </message>
    <message>
        <source>File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>Filters not saved Title</source>
        <translation>Vos filtres n’ont pas pu être enregistrés</translation>
    </message>
    <message>
        <source>Folder, No creation</source>
        <translation>Dossier, non créé</translation>
    </message>
    <message>
        <source>Folder, empty</source>
        <translation>Dossier, laissé vide</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Nom complet</translation>
    </message>
    <message>
        <source>Full Path</source>
        <translation>Chemin complet</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>Ignore Language</source>
        <translation>Seules les langues choisies sont copiées.</translation>
    </message>
    <message>
        <source>Ignore Users</source>
        <translation>Les dossiers des utilisateurs ne sont PAS copiés.</translation>
    </message>
    <message>
        <source>Language Searching</source>
        <translation>Recherche des langues…</translation>
    </message>
    <message>
        <source>Latest error button</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Latest error message</source>
        <translation>Le dernier clonage s’est terminé sans erreur, ou aucun clonage n’a encore été fait.</translation>
    </message>
    <message>
        <source>Latest error title</source>
        <translation>Aucun rapport d’erreurs</translation>
    </message>
    <message>
        <source>Minimal Volume Copy</source>
        <translation>Copie de système minimal</translation>
    </message>
    <message>
        <source>NSHumanReadableCopyright</source>
        <translation>Copyright © 2026 les développeurs d’Ostrel.</translation>
    </message>
    <message>
        <source>New Filters added Title</source>
        <translation>Nouveaux filtres ajoutés</translation>
    </message>
    <message>
        <source>New Filters added message</source>
        <translation>La racine du volume source contient des dossiers ou fichiers qu’un système n’a pas. Un filtre a été ajouté pour chacun afin qu’ils ne soient pas copiés ; supprimez ceux que vous voulez garder.</translation>
    </message>
    <message>
        <source>OKButton</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>OS version not found</source>
        <translation>aucun trouvé</translation>
    </message>
    <message>
        <source>Ostrel 4 User Guide</source>
        <translation>Guide de l’utilisateur d’Ostrel 4</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Chemin</translation>
    </message>
    <message>
        <source>Permissions ON</source>
        <translation>Les permissions de la source sont d’abord réparées.</translation>
    </message>
    <message>
        <source>Previously Saved Actions</source>
        <translation>Actions précédentes…</translation>
    </message>
    <message>
        <source>Previously load OK</source>
        <translation>Les deux volumes de cette action sont connectés.</translation>
    </message>
    <message>
        <source>Previously load dst missing</source>
        <translation>Le volume de destination de cette action n’est pas connecté.</translation>
    </message>
    <message>
        <source>Previously load src missing</source>
        <translation>Le volume source de cette action n’est pas connecté. </translation>
    </message>
    <message>
        <source>Quit Message</source>
        <translation>Ostrel 4 ne peut pas quitter tant qu’Ostrel Action fonctionne. Attendez la fin de l’action ou arrêtez-la dans sa fenêtre.</translation>
    </message>
    <message>
        <source>Quit Ostrel 4</source>
        <translation>Quitter Ostrel 4</translation>
    </message>
    <message>
        <source>Quit cancel button</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Quit title</source>
        <translation>Une action est en cours</translation>
    </message>
    <message>
        <source>Release Notes</source>
        <translation>Notes de version</translation>
    </message>
    <message>
        <source>Runner failed message</source>
        <translation>L’action a été enregistrée mais n’a pas pu être exécutée.</translation>
    </message>
    <message>
        <source>Runner failed title</source>
        <translation>Ostrel Action n’a pas pu démarrer</translation>
    </message>
    <message>
        <source>Runner missing message</source>
        <translation>Le programme qui exécute les actions n’a pas été trouvé à côté d’Ostrel 4. Réinstallez Ostrel.</translation>
    </message>
    <message>
        <source>Runner missing title</source>
        <translation>Ostrel Action est introuvable</translation>
    </message>
    <message>
        <source>Running action message</source>
        <translation>Sa fenêtre est parmi vos fenêtres ouvertes.</translation>
    </message>
    <message>
        <source>Running action title</source>
        <translation>Ostrel Action fonctionne</translation>
    </message>
    <message>
        <source>Same Source and Destination.</source>
        <translation>La source et la destination de cette action sont le même volume.</translation>
    </message>
    <message>
        <source>Show Latest Errors</source>
        <translation>Afficher les dernières erreurs</translation>
    </message>
    <message>
        <source>Show Running Action</source>
        <translation>Afficher l’action en cours</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>Suffixe</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Volume Cloning</source>
        <translation>Clonage de volume</translation>
    </message>
    <message>
        <source>Volume Comparison</source>
        <translation>Comparaison de volumes</translation>
    </message>
    <message>
        <source>Volume Data Comparison</source>
        <translation>Comparaison de volumes</translation>
    </message>
    <message>
        <source>Volume Network Cloning</source>
        <translation>Clonage de volume vers un volume réseau</translation>
    </message>
    <message>
        <source>Volume name and OS Version format</source>
        <translation>%@ (système : %@)</translation>
    </message>
    <message>
        <source>VolumeCloningTips</source>
        <translation>La destination deviendra une copie à jour de la source : les éléments inchangés sont laissés tels quels, les éléments modifiés sont recopiés et ceux que la source n’a plus sont supprimés.</translation>
    </message>
    <message>
        <source>VolumeCloningTipsBootable</source>
        <translation>La destination recevra une copie réduite du système de la source : dossiers des utilisateurs, caches, documentation, journaux et applications d’autres éditeurs sont omis ou laissés vides.</translation>
    </message>
    <message>
        <source>VolumeComparisonTips</source>
        <translation>Les deux volumes sont comparés élément par élément ; rien n’est modifié. Les différences s’affichent dans la fenêtre d’Ostrel Action.</translation>
    </message>
    <message>
        <source>Warning destination deletion</source>
        <translation>Attention : tout élément de la destination que la source n’a pas sera supprimé.</translation>
    </message>
    <message>
        <source>Warning destination deletion Network</source>
        <translation>Attention : tout élément de l’image disque que la source n’a pas sera supprimé.</translation>
    </message>
    <message>
        <source>code 5 user cancels</source>
        <translation>La copie a été annulée.</translation>
    </message>
    <message>
        <source>code 6 destination unmounted</source>
        <translation>Le volume de destination a été déconnecté : la copie s’est arrêtée.</translation>
    </message>
    <message>
        <source>code 8 destination is full.</source>
        <translation>Le volume de destination est plein : la copie s’est arrêtée.</translation>
    </message>
    <message>
        <source>error format</source>
        <translation>%@ (%@)</translation>
    </message>
</context>
<context>
    <name>CloneOptionsView</name>
    <message>
        <source>Clone options explanation</source>
        <translation>Choisissez ce que contient le clone. Sans système sur la source, les utilisateurs et toutes les langues sont toujours copiés.</translation>
    </message>
    <message>
        <source>Clone options title</source>
        <translation>Clonage de volume : options</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Copy all languages</source>
        <translation>Copier toutes les langues</translation>
    </message>
    <message>
        <source>Copy users folders</source>
        <translation>Copier les dossiers des utilisateurs</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Repair source permissions</source>
        <translation>Réparer les permissions de la source avant la copie</translation>
    </message>
</context>
<context>
    <name>FiltersView</name>
    <message>
        <source>Add filter</source>
        <translation>Ajouter un filtre</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Ajouter…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Choose item</source>
        <translation>Choisir un élément</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Choisir…</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Edit filter</source>
        <translation>Modifier le filtre</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Modifier…</translation>
    </message>
    <message>
        <source>Exclude Apple applications</source>
        <translation>Exclure iLife et iWork</translation>
    </message>
    <message>
        <source>Filter type</source>
        <translation>Type de filtre</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filtres</translation>
    </message>
    <message>
        <source>Filters explanation</source>
        <translation>Les éléments visés par ces filtres sont exclus de la copie. La liste est gardée pour ce volume source.</translation>
    </message>
    <message>
        <source>Filters title</source>
        <translation>Système minimal : filtres</translation>
    </message>
    <message>
        <source>Folder, No creation</source>
        <translation>Dossier, non créé</translation>
    </message>
    <message>
        <source>Folder, empty</source>
        <translation>Dossier, laissé vide</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Éléments nommés</translation>
    </message>
    <message>
        <source>Full Path</source>
        <translation>L’élément à ce chemin</translation>
    </message>
    <message>
        <source>Path of the item</source>
        <translation>Chemin de l’élément</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Remove filter</source>
        <translation>Supprimer le filtre</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Save filter</source>
        <translation>Enregistrer le filtre</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>Noms se terminant par</translation>
    </message>
</context>
<context>
    <name>LanguageView</name>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Languages explanation</source>
        <translation>Cochez les langues à garder dans les applications du clone. L’anglais est toujours gardé.</translation>
    </message>
    <message>
        <source>Languages title</source>
        <translation>Clonage de volume : langues</translation>
    </message>
    <message>
        <source>Languages to keep</source>
        <translation>Langues à garder</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Searching languages</source>
        <translation>Recherche des langues</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Unselect All</source>
        <translation>Tout désélectionner</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>Choose a tool</source>
        <translation>Choisissez un outil</translation>
    </message>
    <message>
        <source>Clone settings explanation</source>
        <translation>Choisissez le volume à copier et celui qui en devient la copie, ou reprenez une action précédente.</translation>
    </message>
    <message>
        <source>Clone settings title</source>
        <translation>Clonage de volume : volumes</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Destination volume</source>
        <translation>Volume de destination</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Destination :</translation>
    </message>
    <message>
        <source>Minimal Volume Copy</source>
        <translation>Système minimal</translation>
    </message>
    <message>
        <source>Minimal Volume Copy description</source>
        <translation>Copier un volume système en système réduit : sans dossiers d’utilisateurs, caches ni applications d’autres éditeurs.</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Previously Saved Actions</source>
        <translation>Actions précédentes</translation>
    </message>
    <message>
        <source>Reading volumes</source>
        <translation>Lecture des volumes</translation>
    </message>
    <message>
        <source>Source volume</source>
        <translation>Volume source</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Source :</translation>
    </message>
    <message>
        <source>Volume Cloning</source>
        <translation>Clonage de volume</translation>
    </message>
    <message>
        <source>Volume Cloning description</source>
        <translation>Faire d’un disque une copie à jour d’un autre, et la garder à jour : les exécutions suivantes ne copient que ce qui a changé.</translation>
    </message>
    <message>
        <source>Volume Comparison</source>
        <translation>Comparaison de volumes</translation>
    </message>
    <message>
        <source>Volume Comparison description</source>
        <translation>Comparer deux volumes élément par élément et voir chaque différence.</translation>
    </message>
</context>
<context>
    <name>MiniOSSettingsView</name>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Destination volume</source>
        <translation>Volume de destination</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Destination :</translation>
    </message>
    <message>
        <source>Mini system explanation</source>
        <translation>Choisissez une source contenant un système et une destination d’au moins 10 Go autre que le volume de démarrage.</translation>
    </message>
    <message>
        <source>Mini system title</source>
        <translation>Système minimal : volumes</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Source volume</source>
        <translation>Volume source</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Source :</translation>
    </message>
</context>
<context>
    <name>SummaryView</name>
    <message>
        <source>Action title</source>
        <translation>Titre de l’action</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Destination:</source>
        <translation>Destination :</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Exécuter</translation>
    </message>
    <message>
        <source>Save and Run</source>
        <translation>Enregistrer et exécuter</translation>
    </message>
    <message>
        <source>Save title label</source>
        <translation>Enregistrez cette action sous un titre, pour la relancer plus tard depuis la page de clonage :</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Enregistrer et exécuter…</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Source :</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Résumé</translation>
    </message>
    <message>
        <source>Summary title</source>
        <translation>Résumé</translation>
    </message>
</context>
<context>
    <name>VolComparisonSettingsView</name>
    <message>
        <source>Comparison explanation</source>
        <translation>Choisissez les deux volumes à comparer. Rien n’est modifié.</translation>
    </message>
    <message>
        <source>Comparison title</source>
        <translation>Comparaison de volumes : volumes</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>First volume</source>
        <translation>Premier volume</translation>
    </message>
    <message>
        <source>First volume:</source>
        <translation>Premier volume :</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Second volume</source>
        <translation>Second volume</translation>
    </message>
    <message>
        <source>Second volume:</source>
        <translation>Second volume :</translation>
    </message>
</context>
</TS>
