<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>MainWindow</name>
    <message>
        <source>Aerochron</source>
        <translation>Aerochron</translation>
    </message>
    <message>
        <source>Save screenshot</source>
        <translation>Enregistrer la capture d&apos;écran</translation>
    </message>
    <message>
        <source>Image files (*.png)</source>
        <translation>Fichiers image (*.png)</translation>
    </message>
    <message>
        <source>Save cubemap texture</source>
        <translation>Enregistrer la texture cubemap</translation>
    </message>
    <message>
        <source>Cubemap texture files (*.dds)</source>
        <translation>Fichiers de texture cubemap (*.dds)</translation>
    </message>
    <message>
        <source>Export Cloud Fbx</source>
        <translation>Exporter les nuages en FBX</translation>
    </message>
    <message>
        <source>Fbx files (*.fbx)</source>
        <translation>Fichiers FBX (*.fbx)</translation>
    </message>
    <message>
        <source>Load 3D object</source>
        <translation>Ouvrir un objet 3D</translation>
    </message>
    <message>
        <source>3D object files (*.fbx *.obj);;All files (*.*)</source>
        <translation>Fichiers d&apos;objets 3D (*.fbx *.obj);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Open star table</source>
        <translation>Ouvrir une table d&apos;étoiles</translation>
    </message>
    <message>
        <source>Text Files (*.txt);;All files (*.*)</source>
        <translation>Fichiers texte (*.txt);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Save star table</source>
        <translation>Enregistrer la table d&apos;étoiles</translation>
    </message>
    <message>
        <source>Header Files (*.h);;All files (*.*)</source>
        <translation>Fichiers d&apos;en-tête (*.h);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Select .fx file source directory</source>
        <translation>Choisir le dossier des sources .fx</translation>
    </message>
    <message>
        <source>Select target shaderbin directory</source>
        <translation>Choisir le dossier cible des shaders compilés</translation>
    </message>
    <message>
        <source>Recompiling shaders...</source>
        <translation>Recompilation des shaders...</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Interrompre</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>The sequence %1 could not be opened:
%2</source>
        <translation>La séquence %1 n&apos;a pas pu être ouverte :
%2</translation>
    </message>
    <message>
        <source>the file does not hold a valid sequence.</source>
        <translation>le fichier ne contient pas de séquence valide.</translation>
    </message>
    <message>
        <source>no file name was given.</source>
        <translation>aucun nom de fichier n&apos;a été donné.</translation>
    </message>
    <message>
        <source>the file is read-only.</source>
        <translation>le fichier est en lecture seule.</translation>
    </message>
    <message>
        <source>the file does not exist.</source>
        <translation>le fichier n&apos;existe pas.</translation>
    </message>
    <message>
        <source>it is a folder.</source>
        <translation>c&apos;est un dossier.</translation>
    </message>
    <message>
        <source>it is not a regular file.</source>
        <translation>ce n&apos;est pas un fichier ordinaire.</translation>
    </message>
    <message>
        <source>the file cannot be read.</source>
        <translation>le fichier ne peut pas être lu.</translation>
    </message>
    <message>
        <source>The binary sequence %1 could not be opened:
%2</source>
        <translation>La séquence binaire %1 n&apos;a pas pu être ouverte :
%2</translation>
    </message>
    <message>
        <source>The sequence has been modified.
Do you want to save your changes?</source>
        <translation>La séquence a été modifiée.
Voulez-vous enregistrer vos modifications ?</translation>
    </message>
    <message>
        <source>Save Sequence</source>
        <translation>Enregistrer la séquence</translation>
    </message>
    <message>
        <source>Sequence Text Files (*.sq)</source>
        <translation>Fichiers texte de séquence (*.sq)</translation>
    </message>
    <message>
        <source>The sequence could not be saved to %1:
%2</source>
        <translation>La séquence n&apos;a pas pu être enregistrée dans %1 :
%2</translation>
    </message>
    <message>
        <source>Open sequence</source>
        <translation>Ouvrir une séquence</translation>
    </message>
    <message>
        <source>Sequence Files (*.sq);;All files (*.*)</source>
        <translation>Fichiers de séquence (*.sq);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Open binary sequence</source>
        <translation>Ouvrir une séquence binaire</translation>
    </message>
    <message>
        <source>Binary sequence Files (*.seq);;All files (*.*)</source>
        <translation>Fichiers de séquence binaire (*.seq);;Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Save sequence as text</source>
        <translation>Enregistrer la séquence en texte</translation>
    </message>
    <message>
        <source>Save sequence</source>
        <translation>Enregistrer la séquence</translation>
    </message>
    <message>
        <source>Sequence Files (*.seq)</source>
        <translation>Fichiers de séquence (*.seq)</translation>
    </message>
    <message>
        <source>out of memory.</source>
        <translation>mémoire insuffisante.</translation>
    </message>
</context>
<context>
    <name>MainWindowClass</name>
    <message>
        <source>Aerochron</source>
        <translation>Aerochron</translation>
    </message>
    <message>
        <source>The DirectX 11 Widget.</source>
        <translation>Le widget DirectX 11.</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>Recent sequences...</source>
        <translation>Séquences récentes...</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Affichage</translation>
    </message>
    <message>
        <source>Onscreen displays</source>
        <translation>Affichages à l&apos;écran</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Édition</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenêtre</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Keyframer</source>
        <translation>Images clés</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
    <message>
        <source>Time Multiplier</source>
        <translation>Multiplicateur de temps</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;MS Shell Dlg 2&apos;; font-size:8pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;This is the timeline. The Sky row shows sky keyframes, the Cloud row shows cloud keyframes.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:8.25pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;Drag the bottom row to move the timeline.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:8.25pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;Drag the red time marker by its grey handle to change the current time.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:8.25pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;Zoom in and out with the mouse wheel.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:8.25pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;Click on a keyframe to select, shift-click to select more than one, or box-select multiple keyframes.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:8.25pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;Double-click a row of keyframes to select all keyframes in that row.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:8.25pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;Click on the title at the left to select the cloud or sky layer.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:8.25pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;Drag a selected keyframe to change its time.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8.25pt;&quot;&gt;&lt;br /&gt;You can edit whatever is selected the Properties window.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;Voici la ligne de temps. La ligne Ciel montre les images clés du ciel, la ligne Nuages celles des nuages.&lt;/p&gt;&lt;p&gt;Faites glisser la ligne du bas pour déplacer la ligne de temps.&lt;/p&gt;&lt;p&gt;Faites glisser le repère rouge du temps par sa poignée grise pour changer l&apos;heure courante.&lt;/p&gt;&lt;p&gt;Zoomez avec la molette de la souris.&lt;/p&gt;&lt;p&gt;Cliquez sur une image clé pour la sélectionner, Maj-clic pour en sélectionner plusieurs, ou tracez un cadre autour de plusieurs images clés.&lt;/p&gt;&lt;p&gt;Double-cliquez sur une ligne pour sélectionner toutes ses images clés.&lt;/p&gt;&lt;p&gt;Cliquez sur le titre à gauche pour sélectionner la couche de nuages ou de ciel.&lt;/p&gt;&lt;p&gt;Faites glisser une image clé sélectionnée pour changer son heure.&lt;/p&gt;&lt;p&gt;Ce qui est sélectionné se modifie dans la fenêtre Propriétés.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Propriétés</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Caméra</translation>
    </message>
    <message>
        <source>Glow</source>
        <translation>Lueur</translation>
    </message>
    <message>
        <source>MSAA Antialiasing samples</source>
        <translation>Échantillons d&apos;anticrénelage MSAA</translation>
    </message>
    <message>
        <source>This determines how many MSAA antialiasing samples to use in the main render target.</source>
        <translation>Nombre d&apos;échantillons d&apos;anticrénelage MSAA de la cible de rendu principale.</translation>
    </message>
    <message>
        <source>Antialiasing</source>
        <translation>Anticrénelage</translation>
    </message>
    <message>
        <source>How much to downscale the buffer for cloud rendering.</source>
        <translation>Facteur de réduction du tampon de rendu des nuages.</translation>
    </message>
    <message>
        <source>Max Resolution</source>
        <translation>Résolution max.</translation>
    </message>
    <message>
        <source>Spherical harmonics bands</source>
        <translation>Bandes d&apos;harmoniques sphériques</translation>
    </message>
    <message>
        <source>This determines how many bands to use in the spherical harmonics (see Show Cubemaps)</source>
        <translation>Nombre de bandes des harmoniques sphériques (voir Afficher les cubemaps)</translation>
    </message>
    <message>
        <source>SH Bands</source>
        <translation>Bandes SH</translation>
    </message>
    <message>
        <source>A brightness factor for the sky, which only affects sky, clouds and weather effects. Normally 1.0.</source>
        <translation>Facteur de luminosité du ciel ; n&apos;agit que sur le ciel, les nuages et les effets météo. Normalement 1,0.</translation>
    </message>
    <message>
        <source>Sky Brightness</source>
        <translation>Luminosité du ciel</translation>
    </message>
    <message>
        <source>DirectX 11 View</source>
        <translation>Vue DirectX 11</translation>
    </message>
    <message>
        <source>VR View</source>
        <translation>Vue RV</translation>
    </message>
    <message>
        <source>Distortion</source>
        <translation>Distorsion</translation>
    </message>
    <message>
        <source>OpenGL View</source>
        <translation>Vue OpenGL</translation>
    </message>
    <message>
        <source>Flip</source>
        <translation>Inverser</translation>
    </message>
    <message>
        <source>Oculus VR (DX11)</source>
        <translation>Casque RV (DX11)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;This determines how often cloud texels are updated. The larger the value, the fewer updates will occur, leading to faster draw times.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Fréquence de mise à jour des texels des nuages. Plus la valeur est grande, moins il y a de mises à jour et plus le rendu est rapide.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Amortization</source>
        <translation>Amortissement</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;MS Shell Dlg 2&apos;; font-size:8.25pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8pt;&quot;&gt;Properties of the sky and atmosphere - these are properties that are not time-dependent.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;Propriétés du ciel et de l&apos;atmosphère qui ne dépendent pas du temps.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Sky Keyframes</source>
        <translation>Images clés du ciel</translation>
    </message>
    <message>
        <source>Properties of the selected sky keyframe/s. Changing these values affects all selected keyframes.</source>
        <translation>Propriétés des images clés du ciel sélectionnées. Les modifier agit sur toutes les images clés sélectionnées.</translation>
    </message>
    <message>
        <source>Cloud Layer</source>
        <translation>Couche de nuages</translation>
    </message>
    <message>
        <source>These are global properties of the cloud layer, and are not time-dependent.</source>
        <translation>Propriétés générales de la couche de nuages, indépendantes du temps.</translation>
    </message>
    <message>
        <source>Cloud slices</source>
        <translation>Tranches de nuages</translation>
    </message>
    <message>
        <source>These are properties of the selected cloud keyframe/s. Changing any of these properties changes it for all of the selected keyframes.</source>
        <translation>Propriétés des images clés de nuages sélectionnées. Toute modification s&apos;applique à toutes les images clés sélectionnées.</translation>
    </message>
    <message>
        <source>Cloud Keyframes</source>
        <translation>Images clés des nuages</translation>
    </message>
    <message>
        <source>;</source>
        <translation>;</translation>
    </message>
    <message>
        <source>Keyframe Map</source>
        <translation>Carte des images clés</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>Barre d&apos;outils</translation>
    </message>
    <message>
        <source>Scene</source>
        <translation>Scène</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>Performances</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Use this to force the main image to be rendered at the specified resolution, for performance measurements. The final image will be squashed to fit the window.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Force le rendu de l&apos;image principale à la résolution choisie, pour mesurer les performances. L&apos;image finale est comprimée pour tenir dans la fenêtre.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Force Resolution</source>
        <translation>Forcer la résolution</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>AUCUNE</translation>
    </message>
    <message>
        <source>1920x1080</source>
        <translation>1920x1080</translation>
    </message>
    <message>
        <source>2402x1461</source>
        <translation>2402x1461</translation>
    </message>
    <message>
        <source>2560x1600</source>
        <translation>2560x1600</translation>
    </message>
    <message>
        <source>3840x2160</source>
        <translation>3840x2160</translation>
    </message>
    <message>
        <source>Controls how many levels to do in the profiling tree</source>
        <translation>Nombre de niveaux de l&apos;arbre de profilage</translation>
    </message>
    <message>
        <source>Maximum GPU Level</source>
        <translation>Niveau GPU maximal</translation>
    </message>
    <message>
        <source>Maximum CPU Level</source>
        <translation>Niveau CPU maximal</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>Capture d&apos;écran</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Enregistrer...</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Largeur</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Hauteur</translation>
    </message>
    <message>
        <source>Simulation</source>
        <translation>Simulation</translation>
    </message>
    <message>
        <source>Edit Horizon Colour...</source>
        <translation>Modifier la couleur de l&apos;horizon...</translation>
    </message>
    <message>
        <source>Alt+H</source>
        <translation>Alt+H</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Load binary sequence...</source>
        <translation>Ouvrir une séquence binaire...</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nouveau</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Export as binary...</source>
        <translation>Exporter en binaire...</translation>
    </message>
    <message>
        <source>Ctrl+Shift+S</source>
        <translation>Ctrl+Shift+S</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>Show Cloud Cross-sections</source>
        <translation>Afficher les coupes des nuages</translation>
    </message>
    <message>
        <source>Show terrain</source>
        <translation>Afficher le terrain</translation>
    </message>
    <message>
        <source>Help...</source>
        <translation>Aide...</translation>
    </message>
    <message>
        <source>Show Fade Tables</source>
        <translation>Afficher les tables d&apos;atténuation</translation>
    </message>
    <message>
        <source>Alt+S</source>
        <translation>Alt+S</translation>
    </message>
    <message>
        <source>Show terrain map</source>
        <translation>Afficher la carte du terrain</translation>
    </message>
    <message>
        <source>Show light volume</source>
        <translation>Afficher le volume de lumière</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Ctrl+Z</translation>
    </message>
    <message>
        <source>test</source>
        <translation>test</translation>
    </message>
    <message>
        <source>Show sidereal display</source>
        <translation>Afficher la vue sidérale</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Ctrl+A</source>
        <translation>Ctrl+A</translation>
    </message>
    <message>
        <source>Show onscreen diagnostics</source>
        <translation>Afficher les diagnostics à l&apos;écran</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Plein écran</translation>
    </message>
    <message>
        <source>F11</source>
        <translation>F11</translation>
    </message>
    <message>
        <source>Save textures...</source>
        <translation>Enregistrer les textures...</translation>
    </message>
    <message>
        <source>Show planets</source>
        <translation>Afficher les planètes</translation>
    </message>
    <message>
        <source>Show sky</source>
        <translation>Afficher le ciel</translation>
    </message>
    <message>
        <source>Show flares</source>
        <translation>Afficher les reflets</translation>
    </message>
    <message>
        <source>Show atmospherics</source>
        <translation>Afficher les effets atmosphériques</translation>
    </message>
    <message>
        <source>Reload Shaders</source>
        <translation>Recharger les shaders</translation>
    </message>
    <message>
        <source>Alt+R</source>
        <translation>Alt+R</translation>
    </message>
    <message>
        <source>Properties Window</source>
        <translation>Fenêtre Propriétés</translation>
    </message>
    <message>
        <source>Clouds</source>
        <translation>Nuages</translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation>Ligne de temps</translation>
    </message>
    <message>
        <source>Show terrain grid</source>
        <translation>Afficher la grille du terrain</translation>
    </message>
    <message>
        <source>RaiseTerrain</source>
        <translation>Élever le terrain</translation>
    </message>
    <message>
        <source>Raise the terrain</source>
        <translation>Élever le terrain</translation>
    </message>
    <message>
        <source>FlattenTerrain</source>
        <translation>Aplanir le terrain</translation>
    </message>
    <message>
        <source>Terrain</source>
        <translation>Terrain</translation>
    </message>
    <message>
        <source>Use HDR Postprocessor</source>
        <translation>Utiliser le post-traitement HDR</translation>
    </message>
    <message>
        <source>Low-res sky buffer</source>
        <translation>Tampon du ciel basse résolution</translation>
    </message>
    <message>
        <source>Render the sky and clouds to a low-resolution buffer, to increase performance</source>
        <translation>Rend le ciel et les nuages dans un tampon basse résolution, pour de meilleures performances</translation>
    </message>
    <message>
        <source>Show Water</source>
        <translation>Afficher l&apos;eau</translation>
    </message>
    <message>
        <source>Show Earth Shadow</source>
        <translation>Afficher l&apos;ombre de la Terre</translation>
    </message>
    <message>
        <source>Mix Clouds and Terrain</source>
        <translation>Mélanger nuages et terrain</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Enregistrer sous...</translation>
    </message>
    <message>
        <source>Load...</source>
        <translation>Ouvrir...</translation>
    </message>
    <message>
        <source>Copy sequence</source>
        <translation>Copier la séquence</translation>
    </message>
    <message>
        <source>Copy the entire sequence as text, equivalent to the .sq file.</source>
        <translation>Copie toute la séquence sous forme de texte, comme le fichier .sq.</translation>
    </message>
    <message>
        <source>Export cubemap...</source>
        <translation>Exporter la cubemap...</translation>
    </message>
    <message>
        <source>Show 2D Cloud Textures</source>
        <translation>Afficher les textures des nuages 2D</translation>
    </message>
    <message>
        <source>Lightning</source>
        <translation>Éclairs</translation>
    </message>
    <message>
        <source>Show god-rays</source>
        <translation>Afficher les rayons crépusculaires</translation>
    </message>
    <message>
        <source>Show Cubemaps</source>
        <translation>Afficher les cubemaps</translation>
    </message>
    <message>
        <source>Map</source>
        <translation>Carte</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Lecture</translation>
    </message>
    <message>
        <source>Play / Pause</source>
        <translation>Lecture / Pause</translation>
    </message>
    <message>
        <source>Context Help</source>
        <translation>Aide contextuelle</translation>
    </message>
    <message>
        <source>Show water wireframe</source>
        <translation>Afficher le maillage de l&apos;eau</translation>
    </message>
    <message>
        <source>Show Compositing</source>
        <translation>Afficher la composition</translation>
    </message>
    <message>
        <source>Save Screenshot...</source>
        <translation>Enregistrer une capture d&apos;écran...</translation>
    </message>
    <message>
        <source>Save a screenshot</source>
        <translation>Enregistre une capture d&apos;écran</translation>
    </message>
    <message>
        <source>Ctrl+B</source>
        <translation>Ctrl+B</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Anglais</translation>
    </message>
    <message>
        <source>French</source>
        <translation>Français</translation>
    </message>
    <message>
        <source>German</source>
        <translation>Allemand</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>Japonais</translation>
    </message>
    <message>
        <source>Show Rain Textures</source>
        <translation>Afficher les textures de pluie</translation>
    </message>
    <message>
        <source>Show Water Textures</source>
        <translation>Afficher les textures de l&apos;eau</translation>
    </message>
    <message>
        <source>CPU Sky</source>
        <translation>Ciel sur CPU</translation>
    </message>
    <message>
        <source>Generate Atmospherics on CPU</source>
        <translation>Calculer l&apos;atmosphère sur le CPU</translation>
    </message>
    <message>
        <source>Make Cubemaps</source>
        <translation>Créer les cubemaps</translation>
    </message>
    <message>
        <source>Load 3D Object...</source>
        <translation>Ouvrir un objet 3D...</translation>
    </message>
    <message>
        <source>Load a 3D object (FBX, OBJ)</source>
        <translation>Ouvre un objet 3D (FBX, OBJ)</translation>
    </message>
    <message>
        <source>Show HDR Textures</source>
        <translation>Afficher les textures HDR</translation>
    </message>
    <message>
        <source>Copy Screenshot</source>
        <translation>Copier la capture d&apos;écran</translation>
    </message>
    <message>
        <source>Alt+Shift+S</source>
        <translation>Alt+Shift+S</translation>
    </message>
    <message>
        <source>Show Water OSD</source>
        <translation>Afficher l&apos;OSD de l&apos;eau</translation>
    </message>
    <message>
        <source>Show Ground Grid</source>
        <translation>Afficher la grille au sol</translation>
    </message>
    <message>
        <source>Show the Performance Window</source>
        <translation>Afficher la fenêtre Performances</translation>
    </message>
    <message>
        <source>Precompile Shaders...</source>
        <translation>Précompiler les shaders...</translation>
    </message>
    <message>
        <source>Load Stars...</source>
        <translation>Ouvrir les étoiles...</translation>
    </message>
    <message>
        <source>Save Stars...</source>
        <translation>Enregistrer les étoiles...</translation>
    </message>
    <message>
        <source>Reload Textures</source>
        <translation>Recharger les textures</translation>
    </message>
    <message>
        <source>Alt+T</source>
        <translation>Alt+T</translation>
    </message>
    <message>
        <source>Show Queries</source>
        <translation>Afficher les requêtes</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>Pas à pas</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Interactive Cloud Tool</source>
        <translation>Outil nuage interactif</translation>
    </message>
    <message>
        <source>Export Cloud Layer to Fbx...</source>
        <translation>Exporter la couche de nuages en FBX...</translation>
    </message>
    <message>
        <source>Vortex</source>
        <translation>Tourbillon</translation>
    </message>
    <message>
        <source>AddVolume</source>
        <translation>Ajouter un volume</translation>
    </message>
    <message>
        <source>Ctrl+Shift+V</source>
        <translation>Ctrl+Shift+V</translation>
    </message>
    <message>
        <source>Remove Volume</source>
        <translation>Supprimer le volume</translation>
    </message>
    <message>
        <source>Ctrl+Shift+X</source>
        <translation>Ctrl+Shift+X</translation>
    </message>
</context>
</TS>
