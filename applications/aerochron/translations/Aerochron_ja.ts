<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>MainWindow</name>
    <message>
        <source>Aerochron</source>
        <translation>Aerochron</translation>
    </message>
    <message>
        <source>Save screenshot</source>
        <translation>スクリーンショットを保存</translation>
    </message>
    <message>
        <source>Image files (*.png)</source>
        <translation>画像ファイル (*.png)</translation>
    </message>
    <message>
        <source>Save cubemap texture</source>
        <translation>キューブマップテクスチャを保存</translation>
    </message>
    <message>
        <source>Cubemap texture files (*.dds)</source>
        <translation>キューブマップテクスチャファイル (*.dds)</translation>
    </message>
    <message>
        <source>Export Cloud Fbx</source>
        <translation>雲を FBX にエクスポート</translation>
    </message>
    <message>
        <source>Fbx files (*.fbx)</source>
        <translation>FBX ファイル (*.fbx)</translation>
    </message>
    <message>
        <source>Load 3D object</source>
        <translation>3D オブジェクトを読み込む</translation>
    </message>
    <message>
        <source>3D object files (*.fbx *.obj);;All files (*.*)</source>
        <translation>3D オブジェクトファイル (*.fbx *.obj);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Open star table</source>
        <translation>星表を開く</translation>
    </message>
    <message>
        <source>Text Files (*.txt);;All files (*.*)</source>
        <translation>テキストファイル (*.txt);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Save star table</source>
        <translation>星表を保存</translation>
    </message>
    <message>
        <source>Header Files (*.h);;All files (*.*)</source>
        <translation>ヘッダーファイル (*.h);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Select .fx file source directory</source>
        <translation>.fx ソースのフォルダーを選択</translation>
    </message>
    <message>
        <source>Select target shaderbin directory</source>
        <translation>コンパイル済みシェーダーの出力フォルダーを選択</translation>
    </message>
    <message>
        <source>Recompiling shaders...</source>
        <translation>シェーダーを再コンパイル中...</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>The sequence %1 could not be opened:
%2</source>
        <translation>シーケンス %1 を開けませんでした:
%2</translation>
    </message>
    <message>
        <source>the file does not hold a valid sequence.</source>
        <translation>ファイルに有効なシーケンスが含まれていません。</translation>
    </message>
    <message>
        <source>no file name was given.</source>
        <translation>ファイル名が指定されていません。</translation>
    </message>
    <message>
        <source>the file is read-only.</source>
        <translation>ファイルは読み取り専用です。</translation>
    </message>
    <message>
        <source>the file does not exist.</source>
        <translation>ファイルが存在しません。</translation>
    </message>
    <message>
        <source>it is a folder.</source>
        <translation>フォルダーです。</translation>
    </message>
    <message>
        <source>it is not a regular file.</source>
        <translation>通常のファイルではありません。</translation>
    </message>
    <message>
        <source>the file cannot be read.</source>
        <translation>ファイルを読み込めません。</translation>
    </message>
    <message>
        <source>The binary sequence %1 could not be opened:
%2</source>
        <translation>バイナリシーケンス %1 を開けませんでした:
%2</translation>
    </message>
    <message>
        <source>The sequence has been modified.
Do you want to save your changes?</source>
        <translation>シーケンスが変更されています。
変更を保存しますか?</translation>
    </message>
    <message>
        <source>Save Sequence</source>
        <translation>シーケンスを保存</translation>
    </message>
    <message>
        <source>Sequence Text Files (*.sq)</source>
        <translation>シーケンステキストファイル (*.sq)</translation>
    </message>
    <message>
        <source>The sequence could not be saved to %1:
%2</source>
        <translation>シーケンスを %1 に保存できませんでした:
%2</translation>
    </message>
    <message>
        <source>Open sequence</source>
        <translation>シーケンスを開く</translation>
    </message>
    <message>
        <source>Sequence Files (*.sq);;All files (*.*)</source>
        <translation>シーケンスファイル (*.sq);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Open binary sequence</source>
        <translation>バイナリシーケンスを開く</translation>
    </message>
    <message>
        <source>Binary sequence Files (*.seq);;All files (*.*)</source>
        <translation>バイナリシーケンスファイル (*.seq);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Save sequence as text</source>
        <translation>シーケンスをテキストとして保存</translation>
    </message>
    <message>
        <source>Save sequence</source>
        <translation>シーケンスを保存</translation>
    </message>
    <message>
        <source>Sequence Files (*.seq)</source>
        <translation>シーケンスファイル (*.seq)</translation>
    </message>
    <message>
        <source>out of memory.</source>
        <translation>メモリが不足しています。</translation>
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
        <translation>DirectX 11 ウィジェット。</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>Recent sequences...</source>
        <translation>最近のシーケンス...</translation>
    </message>
    <message>
        <source>View</source>
        <translation>表示</translation>
    </message>
    <message>
        <source>Onscreen displays</source>
        <translation>画面表示</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>編集</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>ウィンドウ</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>Keyframer</source>
        <translation>キーフレーマー</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
    <message>
        <source>Time Multiplier</source>
        <translation>時間倍率</translation>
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
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;これはタイムラインです。空の行には空のキーフレーム、雲の行には雲のキーフレームが表示されます。&lt;/p&gt;&lt;p&gt;一番下の行をドラッグするとタイムラインが移動します。&lt;/p&gt;&lt;p&gt;赤い時刻マーカーを灰色のハンドルでドラッグすると現在時刻が変わります。&lt;/p&gt;&lt;p&gt;マウスホイールで拡大・縮小します。&lt;/p&gt;&lt;p&gt;キーフレームをクリックで選択、Shift+クリックで複数選択、または枠で囲んで複数のキーフレームを選択します。&lt;/p&gt;&lt;p&gt;キーフレームの行をダブルクリックすると、その行のすべてのキーフレームを選択します。&lt;/p&gt;&lt;p&gt;左側のタイトルをクリックすると雲または空のレイヤーを選択します。&lt;/p&gt;&lt;p&gt;選択したキーフレームをドラッグすると時刻が変わります。&lt;/p&gt;&lt;p&gt;選択したものはプロパティウィンドウで編集できます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>プロパティ</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>カメラ</translation>
    </message>
    <message>
        <source>Glow</source>
        <translation>グロー</translation>
    </message>
    <message>
        <source>MSAA Antialiasing samples</source>
        <translation>MSAA アンチエイリアスのサンプル数</translation>
    </message>
    <message>
        <source>This determines how many MSAA antialiasing samples to use in the main render target.</source>
        <translation>メインのレンダーターゲットで使う MSAA アンチエイリアスのサンプル数です。</translation>
    </message>
    <message>
        <source>Antialiasing</source>
        <translation>アンチエイリアス</translation>
    </message>
    <message>
        <source>How much to downscale the buffer for cloud rendering.</source>
        <translation>雲の描画バッファの縮小率です。</translation>
    </message>
    <message>
        <source>Max Resolution</source>
        <translation>最大解像度</translation>
    </message>
    <message>
        <source>Spherical harmonics bands</source>
        <translation>球面調和関数のバンド数</translation>
    </message>
    <message>
        <source>This determines how many bands to use in the spherical harmonics (see Show Cubemaps)</source>
        <translation>球面調和関数で使うバンド数です（キューブマップ表示を参照）</translation>
    </message>
    <message>
        <source>SH Bands</source>
        <translation>SH バンド</translation>
    </message>
    <message>
        <source>A brightness factor for the sky, which only affects sky, clouds and weather effects. Normally 1.0.</source>
        <translation>空の明るさの係数です。空・雲・気象効果にのみ影響します。通常は 1.0 です。</translation>
    </message>
    <message>
        <source>Sky Brightness</source>
        <translation>空の明るさ</translation>
    </message>
    <message>
        <source>DirectX 11 View</source>
        <translation>DirectX 11 ビュー</translation>
    </message>
    <message>
        <source>VR View</source>
        <translation>VR ビュー</translation>
    </message>
    <message>
        <source>Distortion</source>
        <translation>歪み</translation>
    </message>
    <message>
        <source>OpenGL View</source>
        <translation>OpenGL ビュー</translation>
    </message>
    <message>
        <source>Flip</source>
        <translation>入れ替え</translation>
    </message>
    <message>
        <source>Oculus VR (DX11)</source>
        <translation>VR ヘッドセット (DX11)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;This determines how often cloud texels are updated. The larger the value, the fewer updates will occur, leading to faster draw times.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;雲のテクセルを更新する頻度です。値が大きいほど更新が少なくなり、描画が速くなります。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Amortization</source>
        <translation>分散更新</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;MS Shell Dlg 2&apos;; font-size:8.25pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-size:8pt;&quot;&gt;Properties of the sky and atmosphere - these are properties that are not time-dependent.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;時間に依存しない空と大気のプロパティです。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Sky Keyframes</source>
        <translation>空のキーフレーム</translation>
    </message>
    <message>
        <source>Properties of the selected sky keyframe/s. Changing these values affects all selected keyframes.</source>
        <translation>選択した空のキーフレームのプロパティです。値を変えると選択したすべてのキーフレームに反映されます。</translation>
    </message>
    <message>
        <source>Cloud Layer</source>
        <translation>雲レイヤー</translation>
    </message>
    <message>
        <source>These are global properties of the cloud layer, and are not time-dependent.</source>
        <translation>雲レイヤー全体のプロパティで、時間には依存しません。</translation>
    </message>
    <message>
        <source>Cloud slices</source>
        <translation>雲のスライス数</translation>
    </message>
    <message>
        <source>These are properties of the selected cloud keyframe/s. Changing any of these properties changes it for all of the selected keyframes.</source>
        <translation>選択した雲のキーフレームのプロパティです。変更は選択したすべてのキーフレームに反映されます。</translation>
    </message>
    <message>
        <source>Cloud Keyframes</source>
        <translation>雲のキーフレーム</translation>
    </message>
    <message>
        <source>;</source>
        <translation>;</translation>
    </message>
    <message>
        <source>Keyframe Map</source>
        <translation>キーフレームマップ</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>ツールバー</translation>
    </message>
    <message>
        <source>Scene</source>
        <translation>シーン</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>パフォーマンス</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Use this to force the main image to be rendered at the specified resolution, for performance measurements. The final image will be squashed to fit the window.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;性能測定のため、メイン画像を指定した解像度で強制的に描画します。最終画像はウィンドウに合わせて縮められます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Force Resolution</source>
        <translation>解像度を固定</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>なし</translation>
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
        <translation>プロファイリングツリーの階層数です</translation>
    </message>
    <message>
        <source>Maximum GPU Level</source>
        <translation>GPU の最大階層</translation>
    </message>
    <message>
        <source>Maximum CPU Level</source>
        <translation>CPU の最大階層</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>スクリーンショット</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>保存...</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>幅</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>高さ</translation>
    </message>
    <message>
        <source>Simulation</source>
        <translation>シミュレーション</translation>
    </message>
    <message>
        <source>Edit Horizon Colour...</source>
        <translation>地平線の色を編集...</translation>
    </message>
    <message>
        <source>Alt+H</source>
        <translation>Alt+H</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Load binary sequence...</source>
        <translation>バイナリシーケンスを開く...</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>New</source>
        <translation>新規</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Export as binary...</source>
        <translation>バイナリでエクスポート...</translation>
    </message>
    <message>
        <source>Ctrl+Shift+S</source>
        <translation>Ctrl+Shift+S</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>Show Cloud Cross-sections</source>
        <translation>雲の断面を表示</translation>
    </message>
    <message>
        <source>Show terrain</source>
        <translation>地形を表示</translation>
    </message>
    <message>
        <source>Help...</source>
        <translation>ヘルプ...</translation>
    </message>
    <message>
        <source>Show Fade Tables</source>
        <translation>フェードテーブルを表示</translation>
    </message>
    <message>
        <source>Alt+S</source>
        <translation>Alt+S</translation>
    </message>
    <message>
        <source>Show terrain map</source>
        <translation>地形マップを表示</translation>
    </message>
    <message>
        <source>Show light volume</source>
        <translation>ライトボリュームを表示</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>元に戻す</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Ctrl+Z</translation>
    </message>
    <message>
        <source>test</source>
        <translation>テスト</translation>
    </message>
    <message>
        <source>Show sidereal display</source>
        <translation>恒星表示を表示</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>すべて選択</translation>
    </message>
    <message>
        <source>Ctrl+A</source>
        <translation>Ctrl+A</translation>
    </message>
    <message>
        <source>Show onscreen diagnostics</source>
        <translation>画面上の診断を表示</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全画面</translation>
    </message>
    <message>
        <source>F11</source>
        <translation>F11</translation>
    </message>
    <message>
        <source>Save textures...</source>
        <translation>テクスチャを保存...</translation>
    </message>
    <message>
        <source>Show planets</source>
        <translation>惑星を表示</translation>
    </message>
    <message>
        <source>Show sky</source>
        <translation>空を表示</translation>
    </message>
    <message>
        <source>Show flares</source>
        <translation>フレアを表示</translation>
    </message>
    <message>
        <source>Show atmospherics</source>
        <translation>大気効果を表示</translation>
    </message>
    <message>
        <source>Reload Shaders</source>
        <translation>シェーダーを再読み込み</translation>
    </message>
    <message>
        <source>Alt+R</source>
        <translation>Alt+R</translation>
    </message>
    <message>
        <source>Properties Window</source>
        <translation>プロパティウィンドウ</translation>
    </message>
    <message>
        <source>Clouds</source>
        <translation>雲</translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation>タイムライン</translation>
    </message>
    <message>
        <source>Show terrain grid</source>
        <translation>地形グリッドを表示</translation>
    </message>
    <message>
        <source>RaiseTerrain</source>
        <translation>地形を隆起</translation>
    </message>
    <message>
        <source>Raise the terrain</source>
        <translation>地形を隆起させる</translation>
    </message>
    <message>
        <source>FlattenTerrain</source>
        <translation>地形を平坦化</translation>
    </message>
    <message>
        <source>Terrain</source>
        <translation>地形</translation>
    </message>
    <message>
        <source>Use HDR Postprocessor</source>
        <translation>HDR ポストプロセッサを使用</translation>
    </message>
    <message>
        <source>Low-res sky buffer</source>
        <translation>低解像度の空バッファ</translation>
    </message>
    <message>
        <source>Render the sky and clouds to a low-resolution buffer, to increase performance</source>
        <translation>性能向上のため、空と雲を低解像度バッファに描画します</translation>
    </message>
    <message>
        <source>Show Water</source>
        <translation>水面を表示</translation>
    </message>
    <message>
        <source>Show Earth Shadow</source>
        <translation>地球の影を表示</translation>
    </message>
    <message>
        <source>Mix Clouds and Terrain</source>
        <translation>雲と地形を合成</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>名前を付けて保存...</translation>
    </message>
    <message>
        <source>Load...</source>
        <translation>開く...</translation>
    </message>
    <message>
        <source>Copy sequence</source>
        <translation>シーケンスをコピー</translation>
    </message>
    <message>
        <source>Copy the entire sequence as text, equivalent to the .sq file.</source>
        <translation>シーケンス全体を .sq ファイルと同じテキストとしてコピーします。</translation>
    </message>
    <message>
        <source>Export cubemap...</source>
        <translation>キューブマップをエクスポート...</translation>
    </message>
    <message>
        <source>Show 2D Cloud Textures</source>
        <translation>2D 雲テクスチャを表示</translation>
    </message>
    <message>
        <source>Lightning</source>
        <translation>雷</translation>
    </message>
    <message>
        <source>Show god-rays</source>
        <translation>光芒を表示</translation>
    </message>
    <message>
        <source>Show Cubemaps</source>
        <translation>キューブマップを表示</translation>
    </message>
    <message>
        <source>Map</source>
        <translation>マップ</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>再生</translation>
    </message>
    <message>
        <source>Play / Pause</source>
        <translation>再生 / 一時停止</translation>
    </message>
    <message>
        <source>Context Help</source>
        <translation>コンテキストヘルプ</translation>
    </message>
    <message>
        <source>Show water wireframe</source>
        <translation>水面のワイヤーフレームを表示</translation>
    </message>
    <message>
        <source>Show Compositing</source>
        <translation>合成を表示</translation>
    </message>
    <message>
        <source>Save Screenshot...</source>
        <translation>スクリーンショットを保存...</translation>
    </message>
    <message>
        <source>Save a screenshot</source>
        <translation>スクリーンショットを保存します</translation>
    </message>
    <message>
        <source>Ctrl+B</source>
        <translation>Ctrl+B</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英語</translation>
    </message>
    <message>
        <source>French</source>
        <translation>フランス語</translation>
    </message>
    <message>
        <source>German</source>
        <translation>ドイツ語</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>Show Rain Textures</source>
        <translation>雨のテクスチャを表示</translation>
    </message>
    <message>
        <source>Show Water Textures</source>
        <translation>水面のテクスチャを表示</translation>
    </message>
    <message>
        <source>CPU Sky</source>
        <translation>CPU で空を計算</translation>
    </message>
    <message>
        <source>Generate Atmospherics on CPU</source>
        <translation>大気効果を CPU で生成</translation>
    </message>
    <message>
        <source>Make Cubemaps</source>
        <translation>キューブマップを作成</translation>
    </message>
    <message>
        <source>Load 3D Object...</source>
        <translation>3D オブジェクトを読み込む...</translation>
    </message>
    <message>
        <source>Load a 3D object (FBX, OBJ)</source>
        <translation>3D オブジェクト (FBX, OBJ) を読み込みます</translation>
    </message>
    <message>
        <source>Show HDR Textures</source>
        <translation>HDR テクスチャを表示</translation>
    </message>
    <message>
        <source>Copy Screenshot</source>
        <translation>スクリーンショットをコピー</translation>
    </message>
    <message>
        <source>Alt+Shift+S</source>
        <translation>Alt+Shift+S</translation>
    </message>
    <message>
        <source>Show Water OSD</source>
        <translation>水面の OSD を表示</translation>
    </message>
    <message>
        <source>Show Ground Grid</source>
        <translation>地面のグリッドを表示</translation>
    </message>
    <message>
        <source>Show the Performance Window</source>
        <translation>パフォーマンスウィンドウを表示</translation>
    </message>
    <message>
        <source>Precompile Shaders...</source>
        <translation>シェーダーをプリコンパイル...</translation>
    </message>
    <message>
        <source>Load Stars...</source>
        <translation>星を読み込む...</translation>
    </message>
    <message>
        <source>Save Stars...</source>
        <translation>星を保存...</translation>
    </message>
    <message>
        <source>Reload Textures</source>
        <translation>テクスチャを再読み込み</translation>
    </message>
    <message>
        <source>Alt+T</source>
        <translation>Alt+T</translation>
    </message>
    <message>
        <source>Show Queries</source>
        <translation>クエリを表示</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>コマ送り</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Interactive Cloud Tool</source>
        <translation>インタラクティブ雲ツール</translation>
    </message>
    <message>
        <source>Export Cloud Layer to Fbx...</source>
        <translation>雲レイヤーを FBX にエクスポート...</translation>
    </message>
    <message>
        <source>Vortex</source>
        <translation>渦</translation>
    </message>
    <message>
        <source>AddVolume</source>
        <translation>ボリュームを追加</translation>
    </message>
    <message>
        <source>Ctrl+Shift+V</source>
        <translation>Ctrl+Shift+V</translation>
    </message>
    <message>
        <source>Remove Volume</source>
        <translation>ボリュームを削除</translation>
    </message>
    <message>
        <source>Ctrl+Shift+X</source>
        <translation>Ctrl+Shift+X</translation>
    </message>
</context>
</TS>
