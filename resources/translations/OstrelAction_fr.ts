<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Localizable</name>
    <message>
        <source>Loading State Label</source>
        <translation>Chargement de l'action…</translation>
    </message>
    <message>
        <source>Error action file does not exists</source>
        <translation>Le fichier d'action n'existe pas.</translation>
    </message>
    <message>
        <source>Error action file bad suffix</source>
        <translation>Ce n'est pas un fichier d'action Ostrel.</translation>
    </message>
    <message>
        <source>Error Loading Label</source>
        <translation>Impossible de lire le fichier d'action.</translation>
    </message>
    <message>
        <source>ERROR: Source and Destination volumes are the same!</source>
        <translation>Les volumes source et destination sont identiques.</translation>
    </message>
    <message>
        <source>ERROR: One of the Source and Destination volumes lies inside the other!</source>
        <translation>L'un des volumes source et destination se trouve à l'intérieur de l'autre.</translation>
    </message>
    <message>
        <source>ERROR: The source or destination path does not name a volume!</source>
        <translation>Le chemin de la source ou de la destination ne désigne pas un volume.</translation>
    </message>
    <message>
        <source>ERROR: Another Ostrel run is already using the destination volume!</source>
        <translation>Une autre exécution d'Ostrel utilise déjà le volume de destination. Réessayez quand elle sera terminée.</translation>
    </message>
    <message>
        <source>ERROR: Trying to copy to the boot volume!</source>
        <translation>Le volume de démarrage ne peut pas être la destination.</translation>
    </message>
    <message>
        <source>Label format</source>
        <translation>%1 : %2 → %3</translation>
    </message>
    <message>
        <source>Volume Cloning</source>
        <translation>Clonage de volume</translation>
    </message>
    <message>
        <source>Minimal Volume Copy</source>
        <translation>Copie minimale de volume</translation>
    </message>
    <message>
        <source>Volume Data Comparison</source>
        <translation>Comparaison des données</translation>
    </message>
    <message>
        <source>Repairing Permissions</source>
        <translation>Réparation des autorisations…</translation>
    </message>
    <message>
        <source>Copying</source>
        <translation>Copie en cours…</translation>
    </message>
    <message>
        <source>Comparing Volumes</source>
        <translation>Comparaison des volumes…</translation>
    </message>
    <message>
        <source>User select info</source>
        <translation>Sélectionnez un élément pour voir en quoi les deux copies diffèrent.</translation>
    </message>
    <message>
        <source>Copy Terminated</source>
        <translation>Copie terminée.</translation>
    </message>
    <message>
        <source>Quit button</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Cancel button</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Canceling Copy</source>
        <translation>Annulation de la copie…</translation>
    </message>
    <message>
        <source>CancelCopy Message</source>
        <translation>Annuler la copie ?</translation>
    </message>
    <message>
        <source>CancelCopy Default Button</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>CancelCopy Alternate Button</source>
        <translation>Annuler la copie</translation>
    </message>
    <message>
        <source>CancelCopy Infos</source>
        <translation>La destination restera partiellement à jour.</translation>
    </message>
    <message>
        <source>CancelComparison Message</source>
        <translation>Arrêter la comparaison et quitter ?</translation>
    </message>
    <message>
        <source>CancelComparison Default Button</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>CancelComparison Alternate Button</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>CancelComparison Infos</source>
        <translation>Les différences trouvées seront perdues.</translation>
    </message>
    <message>
        <source>Free Space</source>
        <translation>Libre : %1</translation>
    </message>
    <message>
        <source>Used Space</source>
        <translation>Utilisé : %1</translation>
    </message>
    <message>
        <source>Files format</source>
        <translation>%1 fichiers</translation>
    </message>
    <message>
        <source>Items format</source>
        <translation>%1 éléments</translation>
    </message>
    <message>
        <source>Folders format</source>
        <translation>%1 dossiers</translation>
    </message>
    <message>
        <source>NSLocale Language code</source>
        <translation>fr_FR</translation>
    </message>
    <message>
        <source>ETA format</source>
        <translation>Fin prévue : %1 (environ %2 min)</translation>
    </message>
    <message>
        <source>Generic size information</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>Bytes Unit</source>
        <translation>octets</translation>
    </message>
    <message>
        <source>Kilo Bytes Units</source>
        <translation>Ko</translation>
    </message>
    <message>
        <source>Mega Bytes Units</source>
        <translation>Mo</translation>
    </message>
    <message>
        <source>Giga Bytes Units</source>
        <translation>Go</translation>
    </message>
    <message>
        <source>Source format</source>
        <translation>Source : %1
</translation>
    </message>
    <message>
        <source>Destination format</source>
        <translation>Destination : %1
</translation>
    </message>
    <message>
        <source>Item is missing in destination.</source>
        <translation>L'élément est absent de la destination.</translation>
    </message>
    <message>
        <source>Item is missing in source.</source>
        <translation>L'élément est absent de la source.</translation>
    </message>
    <message>
        <source>Different Extended Attribute</source>
        <translation>Attributs étendus</translation>
    </message>
    <message>
        <source>ACL Different</source>
        <translation>Un seul des deux éléments a une liste de contrôle d'accès.</translation>
    </message>
    <message>
        <source>DifferentDisplay Label format</source>
        <translation>%1
</translation>
    </message>
    <message>
        <source>DifferentDisplay source Label</source>
        <translation>Source : </translation>
    </message>
    <message>
        <source>DifferentDisplay destination Label</source>
        <translation>Destination : </translation>
    </message>
    <message>
        <source>Differences column</source>
        <translation>Différences</translation>
    </message>
    <message>
        <source>Analysing</source>
        <translation>Analyse…</translation>
    </message>
    <message>
        <source>NSFileType</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>NSFileSize</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>NSFileModificationDate</source>
        <translation>Date de modification</translation>
    </message>
    <message>
        <source>NSFileCreationDate</source>
        <translation>Date de création</translation>
    </message>
    <message>
        <source>NSFileOwnerAccountName</source>
        <translation>Propriétaire</translation>
    </message>
    <message>
        <source>NSFileOwnerAccountID</source>
        <translation>Identifiant du propriétaire</translation>
    </message>
    <message>
        <source>NSFileGroupOwnerAccountName</source>
        <translation>Groupe</translation>
    </message>
    <message>
        <source>NSFileGroupOwnerAccountID</source>
        <translation>Identifiant du groupe</translation>
    </message>
    <message>
        <source>NSFilePosixPermissions</source>
        <translation>Autorisations</translation>
    </message>
    <message>
        <source>NSFileReferenceCount</source>
        <translation>Liens physiques</translation>
    </message>
    <message>
        <source>NSFileImmutable</source>
        <translation>Verrouillé</translation>
    </message>
    <message>
        <source>OSLFileFlags</source>
        <translation>Indicateurs du fichier</translation>
    </message>
</context>
</TS>
